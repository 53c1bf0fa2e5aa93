# Run by cpack on the files it is about to pack (CPACK_PRE_BUILD_SCRIPTS):
# each file and folder takes the time SOURCE_DATE_EPOCH (see
# cmake/cpack-source-date.cmake), instead of the time it was built.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
if(staged)
  execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${staged} COMMAND_ERROR_IS_FATAL ANY)
endif()
