// SPDX-License-Identifier: MIT
#include "tests/networkmanager/moving_realloc.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

// A view, not a copy: a copy would be one more in the memory the tests count.
std::string_view watched;
std::size_t holding = 0;

}  // namespace

namespace testing_support {

void watchBlocksLeftByRealloc(std::string_view secret) {
  watched = secret;
  holding = 0;
}

std::size_t blocksLeftByReallocHolding() { return holding; }

}  // namespace testing_support

extern "C" void* realloc(void* block, std::size_t size) {
  void* moved = std::malloc(size);
  if (block != nullptr && moved != nullptr) {
    std::size_t old = malloc_usable_size(block);
    std::memcpy(moved, block, old < size ? old : size);
    if (!watched.empty() && memmem(block, old, watched.data(), watched.size()) != nullptr) {
      ++holding;
    }
    std::free(block);
  }
  return moved;
}
