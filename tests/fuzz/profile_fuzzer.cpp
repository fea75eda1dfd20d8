// SPDX-License-Identifier: MIT
// The profile validator every service shares, on arbitrary wide text.
//
// Input bytes become code units one for one (so seeds are readable XML),
// except that 0xFF and the two bytes after it (little-endian) make one unit
// of any value: every wide text can be written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wlan/profile.h"

namespace {

std::u16string wideText(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 2 < size) {
      units.push_back(static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8)));
      i += 2;
    } else {
      units.push_back(data[i]);
    }
  }
  return units;
}

bool isPrintableAscii(const std::string& text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// What every service relies on when the validator accepts a document.
bool isStorable(const wlan::Profile& profile) {
  return !profile.name.empty() && profile.name.size() <= 255 && !profile.ssid.empty() &&
         profile.ssid.size() <= kMaxSsidLength &&
         (profile.authentication == "WPAPSK" || profile.authentication == "WPA2PSK") &&
         profile.passphrase.size() >= 8 && profile.passphrase.size() <= 63 &&
         isPrintableAscii(profile.passphrase);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string document = wideText(data, size);
  wlan::Profile profile;
  profile.name = "untouched";
  wlan::ProfileCheck check = wlan::parseProfile(document.c_str(), &profile);
  if (check.reason == 0 ? !isStorable(profile) || !check.fault.empty()
                        : check.fault.empty() || profile.name != "untouched") {
    std::abort();
  }
  std::string utf8 = wlan::documentToUtf8(document.c_str());
  if (utf8.size() < std::char_traits<char16_t>::length(document.c_str())) std::abort();
  return 0;
}
