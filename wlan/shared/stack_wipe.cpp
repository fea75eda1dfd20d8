// SPDX-License-Identifier: MIT
#include "wlan/shared/stack_wipe.h"

#include <cstdint>

namespace wlan {

// Deeper than a profile's parse and store go, with the dynamic linker's
// frames under them.
constexpr unsigned kDepth = 16 * 1024;

// Word stores to a volatile array, which the compiler must all make, rather
// than explicit_bzero: glibc clears a block this size with rep stosb, which
// an emulator such as QEMU runs a byte at a time (50-300 us for 16 kB in
// the radio lab, against 7 us for these stores), and the wipe lies on the
// way to the join's report.
[[gnu::noinline]] void wipeStackBelow() {
  volatile std::uintptr_t area[kDepth / sizeof(std::uintptr_t)];
  for (volatile std::uintptr_t& word : area) word = 0;
}

}  // namespace wlan
