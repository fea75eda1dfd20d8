// The iwd service's settings, read from the environment when it opens.
#pragma once

#include <string>

namespace wlan::iwd {

struct Settings {
  std::string stateDir = "/var/lib/iwd";  // IWD_STATE_DIR: where iwd reads known networks
  int scanTimeoutMs = 30000;              // WLAN_SCAN_TIMEOUT_MS
  int connectTimeoutMs = 30000;           // WLAN_CONNECT_TIMEOUT_MS
};

// False when a variable is set to something unusable, after one line on
// standard error naming it.
bool readSettings(Settings* settings);

}  // namespace wlan::iwd
