# Install rules: the executable and its manual page, under the usual
# directories of the prefix (bin/, share/man/man1/).
include(GNUInstallDirs)

# On Windows the program sits at the top of the folder, beside its readme and
# manual (see windows-zip.cmake), as a zip to unpack has it.
if(WIN32)
  install(TARGETS pax2vok_exe RUNTIME DESTINATION .)
else()
  install(TARGETS pax2vok_exe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/pax2vok.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
