// SPDX-License-Identifier: MIT
// A realloc that moves every block it grows, and looks through each block it
// leaves for a secret: glibc's often grows one in place, which would hide a
// secret left in the old block (sd-bus frees the buffer of a message it
// grows without erasing it).
#pragma once

#include <cstddef>
#include <string_view>

namespace testing_support {

// Blocks realloc leaves from now on are looked through for `secret` (the
// caller's own bytes, which must outlive the watch; empty: none).
void watchBlocksLeftByRealloc(std::string_view secret);
// How many of them held it since the watch began.
std::size_t blocksLeftByReallocHolding();

}  // namespace testing_support
