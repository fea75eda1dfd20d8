// SPDX-License-Identifier: MIT
#include "wlan/shared/timeouts.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wlan/shared/text.h"
#include "wlan/sim/text.h"

namespace wlan {

bool readMilliseconds(const char* variable, int* value, int minimum) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return true;
  int parsed = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, parsed);
  if (error != std::errc() || stop != end || parsed < minimum || parsed > 24 * 3600 * 1000) {
    // Escaped: the value is anyone's bytes, and the message one line.
    std::fprintf(stderr, "wifi-client: %s=%s is not a time in milliseconds (%d to 86400000)\n",
                 variable, sim::inQuotes(text).c_str(), minimum);
    return false;
  }
  *value = parsed;
  return true;
}

bool readTimeouts(Timeouts* timeouts) {
  return readMilliseconds("WLAN_SCAN_TIMEOUT_MS", &timeouts->scanMs) &&
         readMilliseconds("WLAN_CONNECT_TIMEOUT_MS", &timeouts->connectMs);
}

bool readStateDirectory(const char* variable, std::string* dir) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return true;
  if (*value != '/') {
    std::fprintf(stderr, "wifi-client: %s=\"%s\" is not an absolute path\n", variable,
                 printable(value).c_str());
    return false;
  }
  *dir = value;
  return true;
}

}  // namespace wlan
