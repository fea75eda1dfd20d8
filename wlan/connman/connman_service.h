// SPDX-License-Identifier: MIT
// The WLAN service over ConnMan's D-Bus API (net.connman) on the system
// bus, with ConnMan over wpa_supplicant: each interface is a Wi-Fi device
// of ConnMan's, known from its services; a profile becomes a provisioning
// file in ConnMan's state directory holding the derived key, and a join is
// the Connect of the service of the profile's SSID, awaited on the
// service's State and Error.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wlan/connman/bus.h"
#include "wlan/connman/service_records.h"
#include "wlan/connman/settings.h"
#include "wlan/lists.h"
#include "wlan/service.h"

namespace wlan::connman {

ResultCode openService(std::unique_ptr<Service>* service);

// True when some program owns ConnMan's name on the system bus and ConnMan
// has a Wi-Fi technology (or will not say). Quick, bounded and silent: for
// the choice of a service when none is named.
bool isPresent();

class ConnmanService : public Service {
 public:
  struct Device {
    std::string name;     // the interface's, "wlan0"; "wifi" for the technology's
    std::string address;  // 12 hex digits; empty: every Wi-Fi service is the device's
    Guid guid;
  };

  ConnmanService(std::unique_ptr<dbus::Bus> bus, Settings settings, std::string technologyPath,
                 std::vector<Device> devices)
      : bus_(std::move(bus)),
        settings_(std::move(settings)),
        technologyPath_(std::move(technologyPath)),
        devices_(std::move(devices)) {}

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
  // What a profile stored in this session is for.
  struct StoredProfile {
    std::string ssid;
    // Whether ConnMan's saved service of `ssid` is the profile's own: it
    // had none saved for that SSID before the profile was first stored.
    bool ownService = false;
  };

  // The device of `iface` at the start of an operation, whose calls go to
  // the owner of ConnMan's name now (Bus::beginOperation). Null when no
  // interface has that identifier.
  Device* current(const Guid& iface);
  // kSuccess when the Wi-Fi technology is on; otherwise one line says why not.
  ResultCode ready(const Device& device);
  // The Wi-Fi services of the device, in ConnMan's order.
  ResultCode services(const Device& device, std::vector<ServiceRecord>* found);
  // Technology.Scan, which ConnMan answers once the scan is done (scan.cpp).
  ResultCode scan(const Device& device);
  // Removes the profile's earlier service (of `ssid`, WPA-PSK) on every
  // device; one line when ConnMan will not.
  void removeOwnService(const std::string& ssid, const std::string& shownName);
  // Whether ConnMan keeps a WPA-PSK service of `ssid` saved, in range or
  // not: its settings ("wifi_*_<hex>_managed_psk/settings" in its state
  // directory) say Favorite=true.
  bool savedServiceOf(const std::string& ssid) const;
  // One line on standard error for a failed request; returns its result code.
  ResultCode failed(const Device& device, const char* step, const dbus::BusError& error);
  // A plain request to ConnMan, bounded by kRequestMs.
  template <class... Arguments>
  bool request(const std::string& path, const char* interface, const char* member,
               dbus::Message* reply, dbus::BusError* error, const char* types = nullptr,
               Arguments... arguments) {
    return bus_->call(dbus::Deadline::afterMs(kRequestMs), kConnmanName, path.c_str(), interface,
                      member, reply, error, types, arguments...);
  }

  std::unique_ptr<dbus::Bus> bus_;
  Settings settings_;
  std::string technologyPath_;
  std::vector<Device> devices_;
  std::map<std::string, StoredProfile> profiles_;  // by profile name
  ListArena lists_;
};

// Whether a service is of `device`.
bool ofDevice(const ConnmanService::Device& device, const ServiceRecord& service);

}  // namespace wlan::connman
