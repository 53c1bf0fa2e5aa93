# The release files, made by `cmake --workflow --preset dist` (the dist
# preset sets PAX2VOK_DIST): the Debian package, both Windows zips, the
# browser page and their SHA256SUMS, in build/dist. Each is made in a build
# of its own below it, from the same presets a user builds with (package,
# mingw32, mingw64, wasm), by
# cmake/dist-build.cmake. The files are reproducible: made again from the
# same commit, in any folder and at any time, they are the same bytes.
add_custom_target(
  dist ALL
  COMMAND ${CMAKE_COMMAND} -DPAX2VOK_SOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DPAX2VOK_DIST_DIR=${PROJECT_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/dist-build.cmake
  COMMENT "The release files: the Debian package, both Windows zips, the browser page, SHA256SUMS"
  VERBATIM)
