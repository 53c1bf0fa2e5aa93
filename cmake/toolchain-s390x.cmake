# Cross-compiles for IBM Z Linux (s390x), a big-endian machine, so that the
# code's byte-order branches are tested both ways; the programs run under
# qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PAX2VOK_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
