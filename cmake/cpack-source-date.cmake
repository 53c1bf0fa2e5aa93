# Included by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE):
# the time every file of the package or zip takes is SOURCE_DATE_EPOCH, and
# where it is not set, the time of the last commit of the sources, so that a
# package made again from the same commit is the same bytes. The DEB
# generator takes the variable itself; the zip's files are set to it by
# cmake/cpack-file-times.cmake. A zip stores local times: those of UTC.
set(ENV{TZ} UTC)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C "${CPACK_PAX2VOK_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE pax2vok_epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE pax2vok_failed
    ERROR_QUIET)
  if(NOT pax2vok_failed AND pax2vok_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${pax2vok_epoch})
  endif()
endif()
