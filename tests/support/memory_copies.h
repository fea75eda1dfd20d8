// SPDX-License-Identifier: MIT
// Copies of a secret in a process's memory, for tests that a copy was
// wiped: this process's own, or a program's that waits at a known point
// (see RunningProgram in tests/support/running_program.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

// Where a copy of a secret, whole or cut short, lies: all that a failing
// test needs to say, the secret's own bytes never.
struct CopyFound {
  std::string mapping;       // its line of /proc/PID/maps
  std::uint64_t offset = 0;  // of its first byte, from the start of the mapping
  std::size_t from = 0;      // the bytes of the secret it holds: [from, to)
  std::size_t to = 0;
};

struct Copies {
  // The most often any piece of the secret is in the process's writable
  // memory: a copy cut short counts too.
  std::size_t count = 0;
  std::size_t secretBytes = 0;
  std::vector<CopyFound> found;  // by address; the first kMaxListed only
  std::size_t foundInAll = 0;    // places, listed or not
  bool placesCut = false;        // more pieces found than noted: places listed are the first
  // Empty when the memory could be read; else why not.
  std::string unreadable;

  static constexpr std::size_t kMaxListed = 16;
};

// Compared with a number, so that a test says EXPECT_EQ(copiesInMemory(s), 1u)
// and its failure prints every place found (see PrintTo).
inline bool operator==(const Copies& copies, std::size_t count) { return copies.count == count; }
std::ostream& operator<<(std::ostream& out, const Copies& copies);
void PrintTo(const Copies& copies, std::ostream* out);

// How a secret is looked for: pieces of `length` bytes, `step` apart (and
// one more ending at its end), each counted on its own.
struct Pieces {
  std::size_t length;
  std::size_t step;
};

// This process's writable memory now, in pieces of 8 bytes 4 apart: a
// freed copy whose first bytes the allocator took for its own records
// still counts. The secret is 8 bytes or more. Nothing else may run in the
// process meanwhile; the tests that count call the code under test and
// count once it returned.
Copies copiesInMemory(const std::string& secret);

// A key of 64 hex digits made at the call, so that it is nowhere but in the
// string returned; with no period, so that each of its pieces is in it once.
std::string keyWithNoPeriod();

// Another process's writable memory, `pid` stopped or waiting where it
// cannot change what is read (see RunningProgram::copiesInMemory, which
// makes sure of that).
Copies copiesInMemoryOf(pid_t pid, const std::string& secret, Pieces pieces);

}  // namespace testing_support
