// SPDX-License-Identifier: MIT
// The service's settings, read from the environment when it opens.
#pragma once

#include <string>

namespace wlan::wpa {

struct Settings {
  std::string controlDir = "/var/run/wpa_supplicant";  // WPA_CTRL_DIR
  int scanTimeoutMs = 30000;                           // WLAN_SCAN_TIMEOUT_MS
  int connectTimeoutMs = 30000;                        // WLAN_CONNECT_TIMEOUT_MS
  // Scan results at most this old are listed without a scan of the
  // client's own (0: always scan).
  int scanReuseMs = 30000;  // WLAN_SCAN_REUSE_MS
};

// False when a variable is set to something unusable, after one line on
// standard error naming it.
bool readSettings(Settings* settings);

// WPA_CTRL_DIR, or the default when it is unset or empty.
std::string controlDirSetting();

}  // namespace wlan::wpa
