# Cross-compiles for 64-bit Windows with MinGW-w64 (the posix threads
# variant). The runtime is linked in statically, so pax2vok.exe needs no DLL
# beside the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PAX2VOK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PAX2VOK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAX2VOK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PAX2VOK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PAX2VOK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine on the build machine, through a wrapper
# that keeps Wine quiet and its crash dialogs away.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
