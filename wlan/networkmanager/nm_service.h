// SPDX-License-Identifier: MIT
// The WLAN service over NetworkManager's D-Bus API on the system bus: its
// managed Wi-Fi devices are the interfaces, its access points the networks,
// its connections the profiles.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "wlan/dbus/bus.h"
#include "wlan/lists.h"
#include "wlan/networkmanager/access_points.h"
#include "wlan/service.h"
#include "wlan/shared/timeouts.h"
#include "wlan/wpa_supplicant/security.h"

namespace wlan::nm {

// Selected by WLAN_SERVICE=networkmanager, or found by the automatic choice.
ResultCode openService(std::unique_ptr<Service>* service);

// Whether NetworkManager is on the system bus and manages a Wi-Fi device:
// quick (bounded to a few seconds), and silent.
bool isPresent();

struct Device {
  std::string path;  // the Device object
  std::string name;  // the interface name, "wlan0"
  Guid guid{};
};

class NmService : public Service {
 public:
  NmService(std::unique_ptr<dbus::Bus> bus, Timeouts timeouts, std::vector<Device> devices,
            std::string owner)
      : bus_(std::move(bus)),
        timeouts_(timeouts),
        devices_(std::move(devices)),
        owner_(std::move(owner)) {}

  ResultCode enumInterfaces(InterfaceInfoList** list) override;
  // scan.cpp
  ResultCode getAvailableNetworkList(const Guid& iface, std::uint32_t flags,
                                     AvailableNetworkList** list) override;
  ResultCode getNetworkBssList(const Guid& iface, const SsidRecord& ssid, std::uint32_t bssType,
                               bool securityEnabled, BssList** list) override;
  // profile_store.cpp
  ResultCode setProfile(const Guid& iface, std::uint32_t flags, const char16_t* profileXml,
                        bool overwrite, ReasonCode* reason) override;
  // join.cpp
  ResultCode connect(const Guid& iface, const ConnectionParameters& parameters) override;
  ResultCode disconnect(const Guid& iface) override;

 private:
  struct StoredConnection {
    std::string path;
    std::string uuid;
    std::string ssid;
    // What a WPA-PSK connection with CCMP asks for; nothing for any other.
    std::optional<wpa::ProfileSecurity> security;
  };

  const Device* find(const Guid& iface) const;
  // find(), with the devices found again when NetworkManager has restarted
  // since they were (a new owner of its name): their object paths change.
  const Device* current(const Guid& iface);
  ResultCode accessPoints(const Device& device, std::vector<AccessPointRecord>* aps);
  // A scan awaited through LastScan's change, within `bound` (null:
  // WLAN_SCAN_TIMEOUT_MS from now); for `ssid` too when given (a hidden
  // network answers only a probe for its name). NetworkManager declining to
  // scan now is kSuccess, with one line and *declined set.
  ResultCode scan(const Device& device, const std::string* ssid = nullptr,
                  const dbus::Deadline* bound = nullptr, bool* declined = nullptr);
  // The stored connections whose id is `name`.
  ResultCode connectionsNamed(const std::string& name, std::vector<StoredConnection>* found);
  // After a failed join: the device disconnected, and NetworkManager not
  // trying again by itself.
  void stopTrying(const Device& device);
  // Before anything changes: the access points of the connection's network
  // that NetworkManager sees all offer another security than it asks for.
  ResultCode checkSecurity(const Device& device, const StoredConnection& connection,
                           std::uint32_t bssType, const std::string& shownName);
  // After a failed join of a WPA-PSK connection: whether an access point of
  // its network offers WPA3-SAE beside WPA2-PSK.
  bool offersSaeBesidePsk(const Device& device, const StoredConnection& connection,
                          std::uint32_t bssType);

  std::unique_ptr<dbus::Bus> bus_;
  Timeouts timeouts_;
  std::vector<Device> devices_;
  std::string owner_;  // the unique name the devices were found from
  ListArena lists_;
  std::set<std::string> leftOut_;  // access points already said to be unusable
};

}  // namespace wlan::nm
