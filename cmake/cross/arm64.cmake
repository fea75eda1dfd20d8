# SPDX-License-Identifier: MIT
# Debian arm64 (64-bit ARM): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross/arm64.cmake
set(WIFI_CROSS_TRIPLET aarch64-linux-gnu)
set(WIFI_CROSS_PROCESSOR aarch64)
# Debian's name for it (the radio lab boots a guest of it)
set(WIFI_DEBIAN_ARCH arm64)
set(WIFI_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
