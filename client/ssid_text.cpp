#include "client/ssid_text.h"

void ssidText(const SsidRecord& ssid, char (&text)[kSsidTextBytes]) {
  std::size_t length = ssid.length < kMaxSsidLength ? ssid.length : kMaxSsidLength;
  std::size_t n = 0;
  while (n < length && ssid.ssid[n] != 0) {
    text[n] = static_cast<char>(ssid.ssid[n]);
    ++n;
  }
  text[n] = '\0';
}

bool ssidFitsText(const SsidRecord& ssid) {
  std::size_t length = ssid.length < kMaxSsidLength ? ssid.length : kMaxSsidLength;
  for (std::size_t n = 0; n < length; ++n) {
    if (ssid.ssid[n] == 0) return false;
  }
  return true;
}
