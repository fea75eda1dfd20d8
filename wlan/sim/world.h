// SPDX-License-Identifier: MIT
// The simulated world: the interfaces the service reports, the networks
// every interface sees, and the failures a test asks for. It comes from a
// JSON world file (WLAN_SIM_WORLD) or the built-in demo world.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wlan/wlanapi.h"

namespace wlan::sim {

enum class Security { kOpen, kWpaPsk, kWpa2Psk };

struct Network {
  std::string ssid;  // the SSID's bytes, 0 to 32 of them
  std::uint32_t bssType = kBssTypeInfrastructure;
  std::uint32_t signalQuality = 0;  // 0 to 100
  Security security = Security::kWpa2Psk;
  std::optional<std::string> passphrase;  // when set, the only one that connects
  std::uint32_t accessPoints = 1;         // 0: the access-point query fails

  Network() = default;
  Network(const Network&) = default;
  Network& operator=(const Network&) = default;
  ~Network();  // wipes the passphrase
};

struct World {
  std::vector<std::string> interfaces;                  // descriptions, each byte one code unit
  std::vector<Network> networks;                        // in listing order
  std::map<std::string, ResultCode, std::less<>> fail;  // operation name -> its result
  ReasonCode setProfileReasonCode = 0;                  // non-zero: every profile store reports it
};

// The names of the seven operations, as `fail` and the trace spell them.
bool isOperationName(std::string_view name);

// Reads a world from JSON text. Returns what is wrong, for a person, as the
// end of a sentence about the file ("is not valid JSON: ...", "is invalid:
// networks[0].signal_quality: ..."), never holding a passphrase; or an
// empty string when the world is valid.
std::string parseWorld(std::string_view text, World* world);

// Reads the world file at `path`; on failure `error` says what is wrong, as
// parseWorld does ("cannot be read: ..." when the file cannot be read).
bool loadWorldFile(const std::string& path, World* world, std::string* error);

// The built-in demo world as JSON text (doc/simulated-service.md lists its networks).
std::string_view demoWorldJson();

// Where a security value comes from and goes to: "WPAPSK", "WPA2PSK", "open".
const char* securityName(Security security);

}  // namespace wlan::sim
