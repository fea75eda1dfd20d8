// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/settings.h"

#include <cstdlib>

#include "wlan/shared/timeouts.h"

namespace wlan::wpa {

std::string controlDirSetting() {
  const char* dir = std::getenv("WPA_CTRL_DIR");
  return dir != nullptr && *dir != '\0' ? dir : Settings().controlDir;
}

bool readSettings(Settings* settings) {
  settings->controlDir = controlDirSetting();
  return readMilliseconds("WLAN_SCAN_REUSE_MS", &settings->scanReuseMs, 0) &&
         readMilliseconds("WLAN_SCAN_TIMEOUT_MS", &settings->scanTimeoutMs) &&
         readMilliseconds("WLAN_CONNECT_TIMEOUT_MS", &settings->connectTimeoutMs);
}

}  // namespace wlan::wpa
