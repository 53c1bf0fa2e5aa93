# Cross-compiles for 64-bit Windows with MinGW-w64 (the posix threads
# variant). The runtime is linked in statically, so pax2vok.exe needs no DLL
# beside the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PAX2VOK_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
