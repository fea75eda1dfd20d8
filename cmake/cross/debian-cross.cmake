# SPDX-License-Identifier: MIT
# Cross-compiling with Debian's own cross toolchain (crossbuild-essential-<arch>)
# and multiarch libraries (libpugixml-dev:<arch> and so on): no sysroot, the
# target's headers and libraries are the ones in /usr/include/<triplet> and
# /usr/lib/<triplet>. Included by the per-architecture files beside this one,
# which set WIFI_CROSS_TRIPLET, WIFI_CROSS_PROCESSOR and WIFI_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${WIFI_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${WIFI_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WIFI_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${WIFI_CROSS_TRIPLET})
# pkgconf:<arch> provides this one; it reads only the target's .pc files.
set(PKG_CONFIG_EXECUTABLE ${WIFI_CROSS_TRIPLET}-pkg-config)
# Tools run on the build machine; everything else is the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The tests run under qemu-user (Debian's qemu-user): ctest and
# gtest_discover_tests start each test program through it, and the tests
# start the programs they test through it too. Its prefix is /, so the
# target's loader and libc are the multiarch ones (libc6:<arch>, which the
# target's -dev packages bring), a matching pair: the cross toolchain's loader
# in /usr/<triplet> with the multiarch libc.so.6 found after it is not one,
# and a program that starts a thread hangs or crashes.
find_program(WIFI_CROSS_QEMU_PROGRAM qemu-${WIFI_CROSS_QEMU})
if(WIFI_CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WIFI_CROSS_QEMU_PROGRAM} -L /)
endif()
