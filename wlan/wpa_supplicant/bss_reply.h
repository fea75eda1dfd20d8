// SPDX-License-Identifier: MIT
// Reads the access points in the supplicant's BSS RANGE reply. Pure: text
// in, records out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wlan::wpa {

struct BssRecord {
  int id = -1;  // the supplicant's BSS entry id; ids grow along its list
  std::uint8_t bssid[6] = {};
  std::string ssid;           // exact bytes, 0 to 32
  int level = 0;              // dBm
  unsigned capabilities = 0;  // the beacon's capability field
  std::string flags;          // the supplicant's summary, e.g. "[WPA2-PSK-CCMP][ESS]"
  int age = -1;               // seconds since a scan last saw it; -1 when not told
};

// The fields asked for with MASK= in a BSS request: id, bssid,
// capabilities, level, age, flags, ssid, and a delimiter after each entry. None
// of them grows with the access point's information elements, so an entry
// always fits the supplicant's reply (a 2 KB element list in ie= does not,
// and then the supplicant answers nothing at all).
inline constexpr unsigned kBssFieldMask =
    0x1 | 0x2 | 0x10 | 0x80 | 0x200 | 0x800 | 0x1000 | 0x20000;

// One entry's lines; age= may be missing. Nullopt when they are not a BSS
// entry (garbage, FAIL, cut short, an SSID over 32 bytes). The SSID comes from the escaped ssid=
// text, which holds its exact bytes.
std::optional<BssRecord> parseBss(std::string_view entry);

struct BssBatch {
  std::vector<BssRecord> records;
  bool last = false;  // the supplicant's list ends with the last of them
};

// A reply to BSS RANGE=... with the delimiter in the mask: entries each
// ended by "====", the list's last one by "####". The supplicant leaves out
// the entries that no longer fit, so a batch that does not end the list is
// followed by a request from the id after its last entry. An empty reply
// has no entry in the range: the list has ended. Nullopt for garbage.
std::optional<BssBatch> parseBssBatch(std::string_view reply);

}  // namespace wlan::wpa
