// SPDX-License-Identifier: MIT
#include "tests/support/memory_copies.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "wlan/shared/stack_wipe.h"

namespace testing_support {

namespace {

// Each mapping is read into a buffer mapped after the list was taken, so
// never read itself.
[[gnu::noinline]] std::size_t count(const std::string& secret) {
  // Room made at once: a small block freed by the code under test, taken
  // again here, would be overwritten before it is read.
  std::vector<std::pair<unsigned long, unsigned long>> ranges;
  ranges.reserve(8192);
  std::string line;
  line.reserve(8192);
  std::ifstream maps("/proc/self/maps");
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3) continue;
    // The sanitizers' shadow memory (terabytes, reserved) is left out.
    // Writable and executable: code made at run time (qemu-user's translations
    // when the program runs emulated, 128 MB), never the program's data.
    if (permissions[0] != 'r' || permissions[1] != 'w' || permissions[2] == 'x' ||
        end - start > (1ul << 30)) {
      continue;
    }
    ranges.emplace_back(start, end);
  }
  // Pieces of 8 bytes, 4 apart: a freed copy whose first bytes the
  // allocator took for its own records still counts.
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at + 8 <= secret.size(); at += 4) pieces.emplace_back(&secret[at], 8);
  if (secret.size() % 4 != 0 && secret.size() >= 8)
    pieces.emplace_back(&secret[secret.size() - 8], 8);
  std::vector<std::size_t> counts(pieces.size(), 0);
  int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  for (auto [start, end] : ranges) {
    std::size_t size = end - start;
    void* copy = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) continue;
    ssize_t got = memory < 0 ? -1 : pread(memory, copy, size, static_cast<off_t>(start));
    if (got > 0) {
      std::string_view region(static_cast<const char*>(copy), static_cast<std::size_t>(got));
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t at = region.find(pieces[i]); at != std::string_view::npos;
             at = region.find(pieces[i], at + 1)) {
          ++counts[i];
        }
      }
    }
    munmap(copy, size);
  }
  if (memory >= 0) close(memory);
  std::size_t most = 0;
  for (std::size_t count : counts) most = std::max(most, count);
  return most;
}

}  // namespace

std::size_t copiesInMemory(const std::string& secret) {
  std::size_t most = count(secret);
  // The count's own leftovers, which the next count would find: the pieces
  // it compared stay in vector registers, and the dynamic linker's
  // trampoline saves those on the stack when the standard library first
  // calls a function it binds lazily (closing the file, say).
  wlan::wipeStackBelow();
  return most;
}

}  // namespace testing_support
