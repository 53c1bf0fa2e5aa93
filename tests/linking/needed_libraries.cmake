# Fails when the executable needs a C++ run-time library at run time: it is
# to start with the C library alone, which a small file's run gains most by.
#
#   cmake -DEXE=<executable> -DREADELF=<readelf> -P needed_libraries.cmake
execute_process(
  COMMAND "${READELF}" --dynamic "${EXE}"
  OUTPUT_VARIABLE dynamic
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf --dynamic ${EXE} failed (${status})")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entry at all in ${EXE}: not a dynamic executable?")
endif()
message(STATUS "${EXE} needs:")
set(unwanted "")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
  message(STATUS "  ${library}")
  if(library MATCHES "^(libstdc\\+\\+|libc\\+\\+|libgcc_s)")
    list(APPEND unwanted "${library}")
  endif()
endforeach()
if(unwanted)
  execute_process(COMMAND "${READELF}" --dyn-syms --wide "${EXE}" OUTPUT_VARIABLE symbols)
  string(REGEX MATCHALL "UND [^\n]*@(GLIBCXX|CXXABI|GCC)_[^\n]*" from_them "${symbols}")
  list(JOIN unwanted ", " unwanted)
  list(JOIN from_them "\n  " from_them)
  message(FATAL_ERROR "${EXE} needs ${unwanted}; what it takes from them:\n  ${from_them}")
endif()
