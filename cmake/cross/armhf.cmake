# SPDX-License-Identifier: MIT
# Debian armhf (32-bit ARMv7, hard float): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross/armhf.cmake
set(WIFI_CROSS_TRIPLET arm-linux-gnueabihf)
set(WIFI_CROSS_PROCESSOR armv7l)
# GCC notes on ARM that it passes some std::map iterators as GCC 7 does, not
# as GCC 6 did; nothing here is linked with code GCC 6 built.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
# Debian's name for it (the radio lab boots a guest of it)
set(WIFI_DEBIAN_ARCH armhf)
set(WIFI_CROSS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
