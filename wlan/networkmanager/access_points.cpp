// SPDX-License-Identifier: MIT
#include "wlan/networkmanager/access_points.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "wlan/networkmanager/nm_names.h"

namespace wlan::nm {

namespace {

bool hidden(const std::string& ssid) {
  return std::all_of(ssid.begin(), ssid.end(), [](char byte) { return byte == '\0'; });
}

SsidRecord ssidRecord(const std::string& bytes) {
  SsidRecord record{};
  record.length = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), kMaxSsidLength));
  std::memcpy(record.ssid, bytes.data(), record.length);
  return record;
}

std::uint32_t strengthOf(const AccessPointRecord& ap) { return std::min(ap.strength, 100u); }

}  // namespace

bool readAccessPoint(const dbus::Properties& properties, AccessPointRecord* ap) {
  const dbus::Bytes* ssid = properties.get<dbus::Bytes>("Ssid");
  const std::uint8_t* strength = properties.get<std::uint8_t>("Strength");
  const std::uint32_t* mode = properties.get<std::uint32_t>("Mode");
  if (ssid == nullptr || ssid->size() > kMaxSsidLength || strength == nullptr || mode == nullptr) {
    return false;
  }
  ap->ssid.assign(ssid->begin(), ssid->end());
  ap->strength = *strength;
  ap->mode = *mode;
  if (const std::string* address = properties.get<std::string>("HwAddress")) {
    parseHwAddress(*address, ap->bssid);
  }
  if (const std::uint32_t* value = properties.get<std::uint32_t>("Flags")) {
    ap->privacy = (*value & kApFlagPrivacy) != 0;
  }
  if (const std::uint32_t* value = properties.get<std::uint32_t>("WpaFlags")) ap->wpaFlags = *value;
  if (const std::uint32_t* value = properties.get<std::uint32_t>("RsnFlags")) ap->rsnFlags = *value;
  ap->secured = ap->privacy || ap->wpaFlags != 0 || ap->rsnFlags != 0;
  return true;
}

std::uint32_t bssTypeOf(std::uint32_t mode) {
  if (mode == kModeInfrastructure) return kBssTypeInfrastructure;
  if (mode == kModeAdhoc) return kBssTypeIndependent;
  return 0;
}

std::vector<AvailableNetwork> availableNetworks(const std::vector<AccessPointRecord>& aps) {
  std::vector<const AccessPointRecord*> strongest;
  for (const AccessPointRecord& ap : aps) {
    if (bssTypeOf(ap.mode) == 0 || hidden(ap.ssid) || ap.ssid.size() > kMaxSsidLength) continue;
    auto same =
        std::find_if(strongest.begin(), strongest.end(), [&](const AccessPointRecord* seen) {
          return seen->ssid == ap.ssid && bssTypeOf(seen->mode) == bssTypeOf(ap.mode);
        });
    if (same == strongest.end()) {
      strongest.push_back(&ap);
    } else if (strengthOf(ap) > strengthOf(**same)) {
      *same = &ap;
    }
  }
  std::stable_sort(strongest.begin(), strongest.end(),
                   [](const AccessPointRecord* a, const AccessPointRecord* b) {
                     return strengthOf(*a) > strengthOf(*b);
                   });
  std::vector<AvailableNetwork> list;
  for (const AccessPointRecord* ap : strongest) {
    AvailableNetwork entry{};
    entry.ssid = ssidRecord(ap->ssid);
    entry.bssType = bssTypeOf(ap->mode);
    entry.signalQuality = strengthOf(*ap);
    entry.securityEnabled = ap->secured;
    list.push_back(entry);
  }
  return list;
}

bool isOf(const AccessPointRecord& ap, const std::string& ssid, std::uint32_t bssType) {
  std::uint32_t type = bssTypeOf(ap.mode);
  return type != 0 && ap.ssid == ssid && (bssType == kBssTypeAny || bssType == type);
}

std::string securityFlags(const AccessPointRecord& ap) {
  // NM80211ApSecurityFlags, by the supplicant's names.
  static constexpr std::pair<std::uint32_t, const char*> kKeyManagement[] = {
      {0x100, "PSK"}, {0x200, "EAP"}, {0x400, "SAE"}, {0x800, "OWE"}, {0x2000, "EAP-SUITE-B-192"}};
  static constexpr std::pair<std::uint32_t, const char*> kPairwise[] = {
      {0x8, "CCMP"}, {0x4, "TKIP"}, {0x2, "WEP104"}, {0x1, "WEP40"}};
  auto names = [](std::uint32_t flags, const auto& table) {
    std::string text;
    for (const auto& [bit, name] : table) {
      if ((flags & bit) == 0) continue;
      if (!text.empty()) text += '+';
      text += name;
    }
    return text;
  };
  std::string text;
  for (const auto& [proto, flags] : {std::pair{"WPA", ap.wpaFlags}, {"WPA2", ap.rsnFlags}}) {
    if (flags == 0) continue;
    std::string ciphers = names(flags, kPairwise);
    text.append("[").append(proto).append("-").append(names(flags, kKeyManagement));
    text.append("-").append(ciphers.empty() ? "NONE" : ciphers).append("]");
  }
  if (text.empty() && ap.privacy) text = "[WEP]";
  return text;
}

std::vector<BssEntry> accessPointsOf(const std::vector<AccessPointRecord>& aps,
                                     const SsidRecord& ssid, std::uint32_t bssType) {
  std::string wanted(reinterpret_cast<const char*>(ssid.ssid),
                     std::min<std::uint32_t>(ssid.length, kMaxSsidLength));
  std::vector<BssEntry> entries;
  for (const AccessPointRecord& ap : aps) {
    if (!isOf(ap, wanted, bssType)) continue;
    std::uint32_t type = bssTypeOf(ap.mode);
    BssEntry entry{};
    entry.ssid = ssidRecord(ap.ssid);
    std::memcpy(entry.bssid, ap.bssid, sizeof entry.bssid);
    entry.bssType = type;
    // 2 x (dBm + 100) = strength, read backwards.
    entry.rssi = static_cast<std::int32_t>(strengthOf(ap) / 2) - 100;
    entry.linkQuality = strengthOf(ap);
    entries.push_back(entry);
  }
  return entries;
}

bool parseHwAddress(const std::string& text, std::uint8_t (&bytes)[6]) {
  if (text.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && text[i * 3 - 1] != ':') return false;
    unsigned value = 0;
    for (int j = 0; j < 2; ++j) {
      char c = text[i * 3 + j];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

}  // namespace wlan::nm
