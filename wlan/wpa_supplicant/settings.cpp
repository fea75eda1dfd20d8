#include "wlan/wpa_supplicant/settings.h"

#include <cstdlib>
#include <cstring>

#include "wlan/timeouts.h"

namespace wlan::wpa {

bool readSettings(Settings* settings) {
  if (const char* dir = std::getenv("WPA_CTRL_DIR"); dir != nullptr && *dir != '\0') {
    settings->controlDir = dir;
  }
  const char* reuse = std::getenv("WLAN_SCAN_REUSE_MS");
  if (reuse != nullptr && std::strcmp(reuse, "0") == 0) {
    settings->scanReuseMs = 0;
  } else if (!readMilliseconds("WLAN_SCAN_REUSE_MS", &settings->scanReuseMs)) {
    return false;
  }
  return readMilliseconds("WLAN_SCAN_TIMEOUT_MS", &settings->scanTimeoutMs) &&
         readMilliseconds("WLAN_CONNECT_TIMEOUT_MS", &settings->connectTimeoutMs);
}

}  // namespace wlan::wpa
