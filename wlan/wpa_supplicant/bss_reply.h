// Reads one access point from the supplicant's BSS reply (BSS FIRST,
// BSS NEXT-<id>). Pure: text in, record out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wlan::wpa {

struct BssRecord {
  int id = -1;  // the supplicant's BSS entry id, for BSS NEXT-<id>
  std::uint8_t bssid[6] = {};
  std::string ssid;           // exact bytes, 0 to 32
  int level = 0;              // dBm
  unsigned capabilities = 0;  // the beacon's capability field
};

// The fields asked for with MASK= in a BSS request: id, bssid,
// capabilities, level, ssid, ie.
inline constexpr unsigned kBssFieldMask = 0x1 | 0x2 | 0x10 | 0x80 | 0x1000 | 0x400;

// Nullopt when the reply is not a BSS entry (garbage, FAIL, cut short).
// The SSID comes from the SSID element in ie= when there is one, since the
// ssid= text is escaped; otherwise from that text. Elements that run past
// their list, or an SSID longer than 32 bytes, are garbage.
std::optional<BssRecord> parseBss(std::string_view reply);

}  // namespace wlan::wpa
