// SPDX-License-Identifier: MIT
// What NetworkManager's access points mean for the client: the network list
// (one entry per SSID and BSS type, with its strongest access point) and an
// SSID's access points. Pure: properties and records in, lists out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wlan/dbus/properties.h"
#include "wlan/wlanapi.h"

namespace wlan::nm {

// One AccessPoint object's properties, as far as the client uses them.
struct AccessPointRecord {
  std::string ssid;            // exact bytes, 0 to 32
  std::uint8_t bssid[6] = {};  // all zero when HwAddress was unreadable
  std::uint32_t strength = 0;  // 0 to 100
  std::uint32_t mode = 0;      // NM80211Mode
  bool secured = false;        // the privacy flag, or any WPA or RSN flag
  bool privacy = false;        // the privacy flag alone
  std::uint32_t wpaFlags = 0;  // WpaFlags and RsnFlags (NM80211ApSecurityFlags)
  std::uint32_t rsnFlags = 0;
};

// An AccessPoint object's properties as a record; false when its Ssid,
// Strength or Mode is missing, of another type, or the SSID is too long.
bool readAccessPoint(const dbus::Properties& properties, AccessPointRecord* ap);

// kBssTypeInfrastructure, kBssTypeIndependent, or 0 for neither (an access
// point of our own, mesh).
std::uint32_t bssTypeOf(std::uint32_t mode);

// Strongest first; hidden SSIDs (empty, or all zero bytes) are left out.
std::vector<AvailableNetwork> availableNetworks(const std::vector<AccessPointRecord>& aps);

// The access points with that SSID and BSS type (kBssTypeAny matches both).
// NetworkManager gives no dBm: the RSSI is the shared scale read backwards.
std::vector<BssEntry> accessPointsOf(const std::vector<AccessPointRecord>& aps,
                                     const SsidRecord& ssid, std::uint32_t bssType);

// Whether the access point has that SSID and BSS type (kBssTypeAny matches
// both).
bool isOf(const AccessPointRecord& ap, const std::string& ssid, std::uint32_t bssType);

// What the access point offers, written as wpa_supplicant writes a BSS
// entry's flags ("[WPA-PSK-CCMP][WPA2-PSK+SAE-CCMP]", "[WEP]"), so that
// the same reading of offers serves both services.
std::string securityFlags(const AccessPointRecord& ap);

// "aa:bb:cc:dd:ee:ff" to bytes; false for anything else.
bool parseHwAddress(const std::string& text, std::uint8_t (&bytes)[6]);

}  // namespace wlan::nm
