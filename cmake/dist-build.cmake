# Makes the release files in PAX2VOK_DIST_DIR from the sources in
# PAX2VOK_SOURCE_DIR (see cmake/dist.cmake): each in a fresh build of its
# preset, then SHA256SUMS, as sha256sum writes and checks it.
#
# What keeps them reproducible: SOURCE_DATE_EPOCH is the time of the last
# commit (unless it is set already), which every file time in the package and
# the zips takes (cmake/packaging.cmake); each build is a release build
# (cmake/release-build.cmake), with no build folder and no link time in the
# binaries.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C ${PAX2VOK_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No commit time for SOURCE_DATE_EPOCH: the release files are made "
                        "from a git checkout, or with SOURCE_DATE_EPOCH set")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
message(STATUS "SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")

# Nothing of the machine's settings may show in the files: the locale, the
# time zone (a zip stores local times), the umask (cpack makes the
# package's control files with it).
set(ENV{LC_ALL} C)
set(ENV{TZ} UTC)
function(run_in folder)
  execute_process(COMMAND sh -c "umask 022 && exec \"$@\"" sh ${ARGN} WORKING_DIRECTORY ${folder}
                                                                        COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Each build uses the jobs CMAKE_BUILD_PARALLEL_LEVEL asks for, else one per
# core.
if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  set(jobs)
else()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  set(jobs -j ${cores})
endif()

set(made)
foreach(preset package mingw32 mingw64)
  set(build ${PAX2VOK_DIST_DIR}/${preset})
  file(REMOVE_RECURSE ${build})
  # The Windows builds make no tests: only the exe and its zip.
  run_in(${PAX2VOK_SOURCE_DIR} ${CMAKE_COMMAND} --preset ${preset} -B ${build} -DPAX2VOK_RELEASE_BUILD=ON
      -DPAX2VOK_WINE_E2E=OFF)
  run_in(${PAX2VOK_SOURCE_DIR} ${CMAKE_COMMAND} --build ${build} ${jobs})
  if(preset STREQUAL "package")
    set(generator DEB)
    set(pattern *.deb)
  else()
    set(generator ZIP)
    set(pattern *.zip)
  endif()
  run_in(${build} ${CMAKE_CPACK_COMMAND} -G ${generator})
  file(GLOB files ${build}/${pattern})
  list(LENGTH files count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${preset}: cpack made ${count} files: ${files}")
  endif()
  get_filename_component(name ${files} NAME)
  file(COPY_FILE ${files} ${PAX2VOK_DIST_DIR}/${name})
  list(APPEND made ${name})
endforeach()

set(sums "")
foreach(name ${made})
  file(SHA256 ${PAX2VOK_DIST_DIR}/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${PAX2VOK_DIST_DIR}/SHA256SUMS "${sums}")
message(STATUS "In ${PAX2VOK_DIST_DIR}: ${made} SHA256SUMS")
