// SPDX-License-Identifier: MIT
// The simulated service's answers to the six operations after
// WlanOpenHandle, from its world and its profile store, each call traced.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "wlan/lists.h"
#include "wlan/service.h"
#include "wlan/sim/profile_store.h"
#include "wlan/sim/trace.h"
#include "wlan/sim/world.h"

namespace wlan::sim {

// Interface i's identifier: "SIMWLAN-IFACE" and i in the last three bytes.
Guid interfaceIdentifier(std::size_t index);

class Simulator final : public Service {
 public:
  Simulator(World world, ProfileStore store, Trace trace);

  ResultCode enumInterfaces(InterfaceInfoList** list) override;
  ResultCode getAvailableNetworkList(const Guid& iface, std::uint32_t flags,
                                     AvailableNetworkList** list) override;
  ResultCode setProfile(const Guid& iface, std::uint32_t flags, const char16_t* profileXml,
                        bool overwrite, ReasonCode* reason) override;
  ResultCode getNetworkBssList(const Guid& iface, const SsidRecord& ssid, std::uint32_t bssType,
                               bool securityEnabled, BssList** list) override;
  ResultCode connect(const Guid& iface, const ConnectionParameters& parameters) override;
  ResultCode disconnect(const Guid& iface) override;

 private:
  ResultCode failure(std::string_view operation) const;
  std::optional<std::size_t> interfaceIndex(const Guid& iface) const;
  // The listed network with these SSID bytes and BSS type (any type for
  // kBssTypeAny), if there is one.
  const Network* visibleNetwork(std::string_view ssid, std::uint32_t bssType) const;

  World world_;
  ProfileStore store_;
  Trace trace_;
  ListArena lists_;
  std::vector<const Network*> connected_;  // per interface; nullptr: not connected
};

}  // namespace wlan::sim
