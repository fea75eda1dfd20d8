// SPDX-License-Identifier: MIT
#include "client/ssid_text.h"

namespace {

std::size_t lengthOf(const SsidRecord& ssid) {
  return ssid.length < kMaxSsidLength ? ssid.length : kMaxSsidLength;
}

}  // namespace

void ssidText(const SsidRecord& ssid, char (&text)[kSsidTextBytes]) {
  std::size_t length = lengthOf(ssid);
  std::size_t n = 0;
  while (n < length && ssid.ssid[n] != 0) {
    text[n] = static_cast<char>(ssid.ssid[n]);
    ++n;
  }
  text[n] = '\0';
}

bool ssidFitsText(const SsidRecord& ssid) {
  std::size_t length = lengthOf(ssid);
  for (std::size_t n = 0; n < length; ++n) {
    if (ssid.ssid[n] == 0) return false;
  }
  return true;
}

bool ssidFitsDocument(const SsidRecord& ssid) {
  std::size_t length = lengthOf(ssid);
  for (std::size_t n = 0; n < length; ++n) {
    std::uint8_t byte = ssid.ssid[n];
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
  }
  return true;
}
