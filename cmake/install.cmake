# Install rules: the executable and its manual page, under the usual
# directories of the prefix (bin/, share/man/man1/).
include(GNUInstallDirs)

install(TARGETS pax2vok_exe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/pax2vok.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
