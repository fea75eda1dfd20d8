// SPDX-License-Identifier: MIT
// The world a newcomer meets when WLAN_SIM_WORLD is unset. doc/simulated-service.md
// and the manual page list these networks with their passphrases; keep them in step.
#include "wlan/sim/world.h"

namespace wlan::sim {

std::string_view demoWorldJson() {
  return R"({
  "interfaces": [ { "description": "Simulated WLAN adapter" } ],
  "networks": [
    { "ssid": "HomeNet", "signal_quality": 92, "security": "WPA2PSK",
      "passphrase": "correct horse", "access_points": 2 },
    { "ssid": "Cafe & Bakery", "signal_quality": 76, "security": "WPA2PSK",
      "passphrase": "croissant&tea" },
    { "ssid": "OldRouter", "signal_quality": 58, "security": "WPAPSK",
      "passphrase": "legacy-wpa-key" },
    { "ssid": "Library Guest", "signal_quality": 41, "security": "open" },
    { "ssid": "Neighbour-5G", "signal_quality": 17, "security": "WPA2PSK",
      "passphrase": "not your network" }
  ]
})";
}

}  // namespace wlan::sim
