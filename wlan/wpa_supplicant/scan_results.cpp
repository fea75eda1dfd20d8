// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/scan_results.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "wlan/shared/signal.h"

namespace wlan::wpa {

namespace {

constexpr unsigned kCapabilityEss = 0x0001;
constexpr unsigned kCapabilityIbss = 0x0002;
constexpr unsigned kCapabilityPrivacy = 0x0010;

bool hidden(const std::string& ssid) {
  return std::all_of(ssid.begin(), ssid.end(), [](char byte) { return byte == '\0'; });
}

SsidRecord ssidRecord(const std::string& bytes) {
  SsidRecord record{};
  record.length = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(record.ssid, bytes.data(), bytes.size());
  return record;
}

}  // namespace

std::uint32_t bssTypeOf(unsigned capabilities) {
  if (capabilities & kCapabilityEss) return kBssTypeInfrastructure;
  if (capabilities & kCapabilityIbss) return kBssTypeIndependent;
  return 0;
}

std::vector<AvailableNetwork> availableNetworks(const std::vector<BssRecord>& scan) {
  struct Strongest {
    const BssRecord* record;
    std::uint32_t bssType;
  };
  std::vector<Strongest> networks;
  for (const BssRecord& record : scan) {
    std::uint32_t bssType = bssTypeOf(record.capabilities);
    if (bssType == 0 || hidden(record.ssid)) continue;
    auto same = std::find_if(networks.begin(), networks.end(), [&](const Strongest& network) {
      return network.bssType == bssType && network.record->ssid == record.ssid;
    });
    if (same == networks.end()) {
      networks.push_back({&record, bssType});
    } else if (record.level > same->record->level) {
      same->record = &record;
    }
  }
  std::stable_sort(networks.begin(), networks.end(), [](const Strongest& a, const Strongest& b) {
    return a.record->level > b.record->level;
  });
  std::vector<AvailableNetwork> list;
  for (const Strongest& network : networks) {
    AvailableNetwork entry{};
    entry.ssid = ssidRecord(network.record->ssid);
    entry.bssType = network.bssType;
    entry.signalQuality = signalQualityFromDbm(network.record->level);
    entry.securityEnabled = (network.record->capabilities & kCapabilityPrivacy) != 0;
    list.push_back(entry);
  }
  return list;
}

std::vector<BssRecord> recordsOf(const std::vector<BssRecord>& scan, std::string_view ssid,
                                 std::uint32_t bssType) {
  std::vector<BssRecord> found;
  for (const BssRecord& record : scan) {
    std::uint32_t type = bssTypeOf(record.capabilities);
    if (type == 0 || record.ssid != ssid || (bssType != kBssTypeAny && bssType != type)) continue;
    found.push_back(record);
  }
  return found;
}

std::vector<BssEntry> accessPointsOf(const std::vector<BssRecord>& scan, const SsidRecord& ssid,
                                     std::uint32_t bssType) {
  std::string_view wanted(reinterpret_cast<const char*>(ssid.ssid),
                          std::min<std::uint32_t>(ssid.length, kMaxSsidLength));
  std::vector<BssEntry> entries;
  for (const BssRecord& record : recordsOf(scan, wanted, bssType)) {
    BssEntry entry{};
    entry.ssid = ssidRecord(record.ssid);
    std::memcpy(entry.bssid, record.bssid, sizeof entry.bssid);
    entry.bssType = bssTypeOf(record.capabilities);
    entry.rssi = record.level;
    entry.linkQuality = signalQualityFromDbm(record.level);
    entries.push_back(entry);
  }
  return entries;
}

bool recentScan(const std::vector<BssRecord>& scan, int maxAgeMs) {
  return maxAgeMs > 0 && std::any_of(scan.begin(), scan.end(), [&](const BssRecord& record) {
           return record.age >= 0 && record.age <= maxAgeMs / 1000;
         });
}

}  // namespace wlan::wpa
