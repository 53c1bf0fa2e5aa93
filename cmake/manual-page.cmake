# The manual page as the builds ship it: docs/pax2vok.1 with the project's
# version and date in its title line. The date is that of SOURCE_DATE_EPOCH,
# or else of the last commit, in UTC, as the package's file times are, so
# that a page made again from the same commit is the same bytes; without
# either (sources outside git) the page keeps the date it was written with.
# The result is ${PAX2VOK_MANUAL_PAGE}, which the install rules (and
# install-manual-page.cmake) and the Windows zip's HTML manual are made from.

set(pax2vok_manual_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(pax2vok_manual_epoch STREQUAL "")
  execute_process(
    COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE pax2vok_manual_epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE pax2vok_manual_failed
    ERROR_QUIET)
  if(pax2vok_manual_failed)
    set(pax2vok_manual_epoch "")
  endif()
endif()

file(READ ${PROJECT_SOURCE_DIR}/docs/pax2vok.1 pax2vok_manual_text)
set_property(
  DIRECTORY
  APPEND
  PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/pax2vok.1)
if(NOT pax2vok_manual_text MATCHES "^\\.TH PAX2VOK 1 ([0-9-]+) \"pax2vok [0-9.]+\" ")
  message(FATAL_ERROR "docs/pax2vok.1 does not start with its title line "
                      "(.TH PAX2VOK 1 DATE \"pax2vok VERSION\" ...)")
endif()
set(pax2vok_manual_date ${CMAKE_MATCH_1})
if(pax2vok_manual_epoch MATCHES "^[0-9]+$")
  # string(TIMESTAMP) gives the time of SOURCE_DATE_EPOCH where it is set.
  set(pax2vok_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${pax2vok_manual_epoch})
  string(TIMESTAMP pax2vok_manual_date "%Y-%m-%d" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${pax2vok_saved_epoch}")
  if(pax2vok_saved_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
endif()
string(REGEX REPLACE "^\\.TH PAX2VOK 1 [0-9-]+ \"pax2vok [0-9.]+\" "
                     ".TH PAX2VOK 1 ${pax2vok_manual_date} \"pax2vok ${PROJECT_VERSION}\" "
                     pax2vok_manual_text "${pax2vok_manual_text}")

set(PAX2VOK_MANUAL_PAGE ${PROJECT_BINARY_DIR}/docs/pax2vok.1)
# Written only when it changes, so that what is made from it is not made
# again for nothing.
set(pax2vok_written_page "")
if(EXISTS ${PAX2VOK_MANUAL_PAGE})
  file(READ ${PAX2VOK_MANUAL_PAGE} pax2vok_written_page)
endif()
if(NOT pax2vok_written_page STREQUAL pax2vok_manual_text)
  file(WRITE ${PAX2VOK_MANUAL_PAGE} "${pax2vok_manual_text}")
endif()
