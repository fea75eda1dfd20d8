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
#include "wlan/dbus/polkit_agent.h"
#include "wlan/lists.h"
#include "wlan/networkmanager/access_points.h"
#include "wlan/networkmanager/nm_names.h"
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

  // authorization.cpp: a call that needs polkit's consent, made with the
  // bus dispatched. Refused by polkit while a person is at the terminal, it
  // is made once more, with the program's own agent registered to ask that
  // person; from then on the agent answers for every such call. The call's
  // bound counts from the end of an authentication, not from the start.
  bool permitted(const dbus::Message& request, const dbus::Deadline& deadline, dbus::Message* reply,
                 dbus::BusError* error);
  template <class... Arguments>
  bool permitted(const dbus::Deadline& deadline, const char* path, const char* interface,
                 const char* member, dbus::Message* reply, dbus::BusError* error,
                 const char* types = nullptr, Arguments... arguments) {
    dbus::Message request = bus_->newCall(kBusName, path, interface, member, error);
    if (request == nullptr) return false;
    if (types != nullptr && sd_bus_message_append(request.get(), types, arguments...) < 0) {
      *error = dbus::BusError::unreadable(std::string("cannot build the call ") + member);
      return false;
    }
    return permitted(request, deadline, reply, error);
  }
  // `deadline`, or one of `span` from the end of an authentication the last
  // permitted call went through, whichever is later.
  dbus::Deadline sinceConsent(const dbus::Deadline& deadline, int spanMs) const;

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
  std::unique_ptr<dbus::PolkitAgent> agent_;  // once polkit has refused a call
  Timeouts timeouts_;
  std::vector<Device> devices_;
  std::string owner_;  // the unique name the devices were found from
  ListArena lists_;
  std::set<std::string> leftOut_;  // access points already said to be unusable
};

}  // namespace wlan::nm
