# Makes the release files in PAX2VOK_DIST_DIR from the sources in
# PAX2VOK_SOURCE_DIR (see cmake/dist.cmake): each in a fresh build of its
# preset, then SHA256SUMS, as sha256sum writes and checks it. The browser
# page, built first (the wasm preset), is a release file of its own and goes
# into both zips.
#
# What keeps them reproducible: SOURCE_DATE_EPOCH is the time of the last
# commit (unless it is set already), which every file time in the package
# (cmake/packaging.cmake) and the zips takes; each build is a release build
# (cmake/release-build.cmake), with no build folder and no link time in the
# binaries. The zips are made here with zip, in a fixed order.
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

find_program(zip zip)
if(NOT zip)
  message(FATAL_ERROR "zip is missing (apt-get install zip): it makes the Windows zips")
endif()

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
set(web_page ${PAX2VOK_DIST_DIR}/wasm/pax2vok-web.html)
foreach(preset wasm package mingw32 mingw64)
  set(build ${PAX2VOK_DIST_DIR}/${preset})
  file(REMOVE_RECURSE ${build})
  set(options -DPAX2VOK_RELEASE_BUILD=ON)
  if(preset MATCHES "^mingw")
    # No tests: only the exe and its zip, which holds the page.
    list(APPEND options -DPAX2VOK_WINE_E2E=OFF -DPAX2VOK_WEB_PAGE=${web_page})
  elseif(preset STREQUAL "wasm")
    # No tests: only pax2vok.wasm and the page. (Nothing of a release build
    # applies to it: WebAssembly holds no build folder and no time.)
    set(options -DPAX2VOK_BUILD_TESTS=OFF)
  endif()
  run_in(${PAX2VOK_SOURCE_DIR} ${CMAKE_COMMAND} --preset ${preset} -B ${build} ${options})
  run_in(${PAX2VOK_SOURCE_DIR} ${CMAKE_COMMAND} --build ${build} ${jobs})
  if(preset STREQUAL "wasm")
    set(name pax2vok-web.html)
    file(COPY_FILE ${web_page} ${PAX2VOK_DIST_DIR}/${name})
  elseif(preset STREQUAL "package")
    run_in(${build} ${CMAKE_CPACK_COMMAND} -G DEB)
    file(GLOB files ${build}/*.deb)
    list(LENGTH files count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${preset}: cpack made ${count} packages: ${files}")
    endif()
    get_filename_component(name ${files} NAME)
    file(COPY_FILE ${files} ${PAX2VOK_DIST_DIR}/${name})
  else()
    # The zip of what the install rules put in place, stripped, as cpack's
    # would be (named the same), but with the files in the order of their
    # names and with no owner or access times: the zip that cpack makes
    # takes its order from the folder as the file system lists it, and the
    # owner from whoever builds it.
    include(${build}/CPackConfig.cmake)
    set(name ${CPACK_PACKAGE_FILE_NAME}.zip)
    set(stage ${build}/zip-files)
    file(REMOVE_RECURSE ${stage})
    run_in(${build} ${CMAKE_COMMAND} --install . --prefix ${stage} --strip)
    file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
    list(SORT names)
    run_in(${stage} touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${names})
    file(REMOVE ${PAX2VOK_DIST_DIR}/${name})
    run_in(${stage} ${zip} -X -q -9 ${PAX2VOK_DIST_DIR}/${name} ${names})
  endif()
  list(APPEND made ${name})
endforeach()

set(sums "")
foreach(name ${made})
  file(SHA256 ${PAX2VOK_DIST_DIR}/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${PAX2VOK_DIST_DIR}/SHA256SUMS "${sums}")
message(STATUS "In ${PAX2VOK_DIST_DIR}: ${made} SHA256SUMS")
