// SPDX-License-Identifier: MIT
// The WLAN service over wpa_supplicant: each interface is one of the
// supplicant's control sockets, opened when the service opens.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "wlan/lists.h"
#include "wlan/service.h"
#include "wlan/wpa_supplicant/settings.h"
#include "wlan/wpa_supplicant/supplicant_interface.h"

namespace wlan::wpa {

class SupplicantService : public Service {
 public:
  SupplicantService(Settings settings, std::vector<std::unique_ptr<SupplicantInterface>> interfaces)
      : settings_(std::move(settings)), interfaces_(std::move(interfaces)) {}

  ResultCode enumInterfaces(InterfaceInfoList** list) override;
  ResultCode getAvailableNetworkList(const Guid& iface, std::uint32_t flags,
                                     AvailableNetworkList** list) override;
  // profile_store.cpp
  ResultCode setProfile(const Guid& iface, std::uint32_t flags, const char16_t* profileXml,
                        bool overwrite, ReasonCode* reason) override;
  ResultCode getNetworkBssList(const Guid& iface, const SsidRecord& ssid, std::uint32_t bssType,
                               bool securityEnabled, BssList** list) override;
  // join.cpp
  ResultCode connect(const Guid& iface, const ConnectionParameters& parameters) override;
  ResultCode disconnect(const Guid& iface) override;

 private:
  // Null when no interface has that identifier.
  SupplicantInterface* find(const Guid& iface);
  // A scan, and the wait for its results (WLAN_SCAN_TIMEOUT_MS).
  ResultCode scan(SupplicantInterface& interface);
  // The access points with those SSID bytes and BSS type in the scan
  // results; when there are none (the supplicant expires results after a
  // few idle minutes), one scan and a second look. Empty is no failure.
  ResultCode lookFor(SupplicantInterface& interface, std::string_view ssid, std::uint32_t bssType,
                     std::vector<BssRecord>* found);

  Settings settings_;
  std::vector<std::unique_ptr<SupplicantInterface>> interfaces_;
  ListArena lists_;
};

}  // namespace wlan::wpa
