// SPDX-License-Identifier: MIT
// One scale for signal strength on every real service: the services report
// dBm (or 1/100 dBm), the client shows 0 to 100.
#pragma once

#include <algorithm>
#include <cstdint>

namespace wlan {

// 2 x (dBm + 100), clamped to 0..100: -50 dBm and stronger is 100, -100 dBm
// and weaker is 0.
inline std::uint32_t signalQualityFromDbm(int dbm) {
  long quality = 2L * (static_cast<long>(dbm) + 100);
  return static_cast<std::uint32_t>(std::clamp(quality, 0L, 100L));
}

}  // namespace wlan
