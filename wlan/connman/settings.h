// SPDX-License-Identifier: MIT
// The ConnMan service's settings, read from the environment when it opens.
#pragma once

#include <string>

#include "wlan/shared/timeouts.h"

namespace wlan::connman {

struct Settings {
  // CONNMAN_STATE_DIR: where ConnMan reads provisioning files (its STORAGEDIR)
  std::string stateDir = "/var/lib/connman";
  Timeouts timeouts;
};

// False when a variable is set to something unusable, after one line on
// standard error naming it.
bool readSettings(Settings* settings);

}  // namespace wlan::connman
