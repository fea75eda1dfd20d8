// SPDX-License-Identifier: MIT
// Secrets in this process's own memory, for tests that a copy was wiped.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

// How often `secret` (8 bytes or more) is in this process's writable memory
// now, a copy cut short included: the most often any of its pieces is
// there. 0 where /proc/self/mem cannot be read.
std::size_t copiesInMemory(const std::string& secret);

}  // namespace testing_support
