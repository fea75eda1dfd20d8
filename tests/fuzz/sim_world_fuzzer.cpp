// SPDX-License-Identifier: MIT
// The simulated service's world reader, on arbitrary text as a world file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wlan/sim/world.h"

namespace {

bool isPrintableAscii(const std::string& text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// What the service relies on in a world it accepted.
bool isUsable(const wlan::sim::World& world) {
  for (const std::string& description : world.interfaces) {
    if (description.size() >= kInterfaceDescriptionUnits) return false;
  }
  for (const wlan::sim::Network& network : world.networks) {
    if (network.ssid.size() > kMaxSsidLength || network.signalQuality > 100) return false;
    if (network.passphrase && (network.passphrase->size() < 8 || network.passphrase->size() > 63 ||
                               !isPrintableAscii(*network.passphrase))) {
      return false;
    }
  }
  for (const auto& [operation, result] : world.fail) {
    if (!wlan::sim::isOperationName(operation) || result == 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wlan::sim::World world;
  world.interfaces.push_back("untouched");
  std::string error =
      wlan::sim::parseWorld(std::string_view(reinterpret_cast<const char*>(data), size), &world);
  bool untouched = world.interfaces.size() == 1 && world.interfaces[0] == "untouched";
  if (error.empty() ? !isUsable(world) : !untouched) std::abort();
  return 0;
}
