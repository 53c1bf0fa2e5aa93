# What the Linux cross toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and PAX2VOK_CROSS_TRIPLE before including this file. The compilers are
# Debian's g++-<triple> packages, the target's libraries those under
# /usr/<triple>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PAX2VOK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PAX2VOK_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PAX2VOK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under QEMU's user-mode emulation (qemu-user), which
# finds the target's loader and libraries under the prefix given by -L. The
# end-to-end tests put the same command in front of the converter they start.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${PAX2VOK_CROSS_TRIPLE})
