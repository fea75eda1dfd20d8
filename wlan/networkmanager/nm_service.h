// The WLAN service over NetworkManager's D-Bus API on the system bus: its
// managed Wi-Fi devices are the interfaces, its access points the networks,
// its connections the profiles.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "wlan/dbus/bus.h"
#include "wlan/lists.h"
#include "wlan/networkmanager/access_points.h"
#include "wlan/service.h"
#include "wlan/timeouts.h"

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
  NmService(std::unique_ptr<dbus::Bus> bus, Timeouts timeouts, std::vector<Device> devices)
      : bus_(std::move(bus)), timeouts_(timeouts), devices_(std::move(devices)) {}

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
  };

  const Device* find(const Guid& iface) const;
  ResultCode accessPoints(const Device& device, std::vector<AccessPointRecord>* aps);
  ResultCode scan(const Device& device);
  // The stored connections whose id is `name`.
  ResultCode connectionsNamed(const std::string& name, std::vector<StoredConnection>* found);
  // After a failed join: the device disconnected, and NetworkManager not
  // trying again by itself.
  void stopTrying(const Device& device);

  std::unique_ptr<dbus::Bus> bus_;
  Timeouts timeouts_;
  std::vector<Device> devices_;
  ListArena lists_;
  std::set<std::string> leftOut_;  // access points already said to be unusable
};

}  // namespace wlan::nm
