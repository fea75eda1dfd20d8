#include "wlan/wpa_supplicant/settings.h"

#include <cstdlib>

#include "wlan/timeouts.h"

namespace wlan::wpa {

bool readSettings(Settings* settings) {
  if (const char* dir = std::getenv("WPA_CTRL_DIR"); dir != nullptr && *dir != '\0') {
    settings->controlDir = dir;
  }
  return readMilliseconds("WLAN_SCAN_TIMEOUT_MS", &settings->scanTimeoutMs) &&
         readMilliseconds("WLAN_CONNECT_TIMEOUT_MS", &settings->connectTimeoutMs);
}

}  // namespace wlan::wpa
