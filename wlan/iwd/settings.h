// SPDX-License-Identifier: MIT
// The iwd service's settings, read from the environment when it opens.
#pragma once

#include <string>

#include "wlan/shared/timeouts.h"

namespace wlan::iwd {

struct Settings {
  std::string stateDir = "/var/lib/iwd";  // IWD_STATE_DIR: where iwd reads known networks
  Timeouts timeouts;
};

// False when a variable is set to something unusable, after one line on
// standard error naming it.
bool readSettings(Settings* settings);

}  // namespace wlan::iwd
