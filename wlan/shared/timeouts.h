// SPDX-License-Identifier: MIT
// The bounds on a real service's waits, read from the environment when it
// opens: every real service waits for scans and joins the same way.
#pragma once

#include <string>

namespace wlan {

struct Timeouts {
  int scanMs = 30000;     // WLAN_SCAN_TIMEOUT_MS
  int connectMs = 30000;  // WLAN_CONNECT_TIMEOUT_MS
};

// A time of `minimum` ms to 24 h, as decimal milliseconds, from `variable`;
// unset or empty leaves *value as it is. False when it is set to something
// else, after one line on standard error naming it and the range.
bool readMilliseconds(const char* variable, int* value, int minimum = 1);

// Both bounds; false (after one line on standard error) when either is unusable.
bool readTimeouts(Timeouts* timeouts);

// A service's state directory from `variable`; unset or empty leaves *dir
// as it is. False, after one line on standard error, when it is not an
// absolute path.
bool readStateDirectory(const char* variable, std::string* dir);

}  // namespace wlan
