#include "wlan/iwd/settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wlan::iwd {

namespace {

// A bound of 1 ms to 24 h, as decimal milliseconds.
bool readMilliseconds(const char* variable, int* value) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return true;
  int parsed = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, parsed);
  if (error != std::errc() || stop != end || parsed < 1 || parsed > 24 * 3600 * 1000) {
    std::fprintf(stderr, "wifi-client: %s=\"%s\" is not a time in milliseconds (1 to 86400000)\n",
                 variable, text);
    return false;
  }
  *value = parsed;
  return true;
}

}  // namespace

bool readSettings(Settings* settings) {
  if (const char* dir = std::getenv("IWD_STATE_DIR"); dir != nullptr && *dir != '\0') {
    if (*dir != '/') {
      std::fprintf(stderr, "wifi-client: IWD_STATE_DIR=\"%s\" is not an absolute path\n", dir);
      return false;
    }
    settings->stateDir = dir;
  }
  return readMilliseconds("WLAN_SCAN_TIMEOUT_MS", &settings->scanTimeoutMs) &&
         readMilliseconds("WLAN_CONNECT_TIMEOUT_MS", &settings->connectTimeoutMs);
}

}  // namespace wlan::iwd
