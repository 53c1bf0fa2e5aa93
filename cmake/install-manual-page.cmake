# Run by `cmake --install` (and by cpack): installs the manual page, gzipped
# as Debian wants it, with the folder its examples name set to where this
# install puts the example: PREFIX/share/doc/pax2vok/examples, so
# /usr/share/doc/pax2vok/examples in the package. The install rules set
# pax2vok_page (the page with its version and date, manual-page.cmake),
# pax2vok_work (a folder of the build to make it in), pax2vok_docdir,
# pax2vok_mandir and pax2vok_gzip before it.

foreach(dir docdir mandir)
  if(IS_ABSOLUTE "${pax2vok_${dir}}")
    set(${dir} "${pax2vok_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${pax2vok_${dir}}")
  endif()
endforeach()
cmake_path(SET examples NORMALIZE "${docdir}/examples")
# As roff text: a backslash is \e, a minus sign \- (a plain - may become a
# hyphen).
string(REPLACE "\\" "\\e" roff_examples "${examples}")
string(REPLACE "-" "\\-" roff_examples "${roff_examples}")

file(READ "${pax2vok_page}" text)
string(REPLACE "\n.ds examples examples\n" "\n.ds examples ${roff_examples}\n" installed "${text}")
if(installed STREQUAL text)
  message(FATAL_ERROR "${pax2vok_page} has no line \".ds examples examples\" to name the "
                      "example's folder in")
endif()
file(MAKE_DIRECTORY "${pax2vok_work}")
file(WRITE "${pax2vok_work}/pax2vok.1" "${installed}")
# -n leaves the name and time out, so the bytes depend on the text only.
execute_process(COMMAND "${pax2vok_gzip}" -9nf "${pax2vok_work}/pax2vok.1"
                COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE FILES "${pax2vok_work}/pax2vok.1.gz")
