# What both MinGW-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and PAX2VOK_MINGW_TRIPLE before including this file.
set(CMAKE_C_COMPILER ${PAX2VOK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAX2VOK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PAX2VOK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PAX2VOK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine on the build machine, through a wrapper
# that keeps Wine quiet and its crash dialogs away.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
