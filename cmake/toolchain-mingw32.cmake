# Cross-compiles for 32-bit Windows with MinGW-w64 (the posix threads
# variant). The runtime is linked in statically, so pax2vok.exe needs no DLL
# beside the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PAX2VOK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
