// SPDX-License-Identifier: MIT
// What a scan's access points mean for the client: the network list (one
// entry per SSID and BSS type) and an SSID's access points.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "wlan/wlanapi.h"
#include "wlan/wpa_supplicant/bss_reply.h"

namespace wlan::wpa {

// kBssTypeInfrastructure, kBssTypeIndependent, or 0 for neither (mesh, P2P).
std::uint32_t bssTypeOf(unsigned capabilities);

// One entry per SSID and BSS type, strongest first, each with its strongest
// access point's signal and privacy. Hidden SSIDs (empty, or all zero bytes
// as some access points send) are left out.
std::vector<AvailableNetwork> availableNetworks(const std::vector<BssRecord>& scan);

// The records with those SSID bytes and BSS type (kBssTypeAny matches both).
std::vector<BssRecord> recordsOf(const std::vector<BssRecord>& scan, std::string_view ssid,
                                 std::uint32_t bssType);

// Whether a scan at most `maxAgeMs` ago saw one of them (as the age of the
// one seen last tells). Never with 0, nor when no record tells its age.
bool recentScan(const std::vector<BssRecord>& scan, int maxAgeMs);

// The access points with that SSID and BSS type (kBssTypeAny matches both).
std::vector<BssEntry> accessPointsOf(const std::vector<BssRecord>& scan, const SsidRecord& ssid,
                                     std::uint32_t bssType);

}  // namespace wlan::wpa
