// SPDX-License-Identifier: MIT
// The WLAN service over iwd's D-Bus API on the system bus: each interface is
// one of iwd's station devices; profiles become network files in iwd's state
// directory holding the derived key, and an Agent of the client's own
// answers iwd when it asks for the passphrase while joining.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wlan/iwd/bus.h"
#include "wlan/iwd/managed_objects.h"
#include "wlan/iwd/settings.h"
#include "wlan/lists.h"
#include "wlan/service.h"

namespace wlan::iwd {

ResultCode openService(std::unique_ptr<Service>* service);

// True when some program owns iwd's name on the system bus. Quick, bounded
// and silent: for the choice of a service when none is named.
bool isPresent();

// A network iwd lists for a device.
struct ListedNetwork {
  std::string path;
  std::string ssid;         // exact bytes
  std::string type;         // "psk", "open", ...
  std::int16_t signal = 0;  // 1/100 dBm
};

// GetOrderedNetworks' reply read: false when it is not an a(on); entries
// whose path names no network of the device are left out.
bool readOrderedNetworks(sd_bus_message* reply, const std::string& devicePath,
                         std::vector<ListedNetwork>* networks);

class IwdService : public Service {
 public:
  struct Device {
    DeviceObject object;
    Guid guid;
    // object.powered is GetManagedObjects' answer at start-up, as fresh as
    // a Get for the request that follows it (the first listing).
    bool poweredFresh = true;
  };

  // `owner`: the unique bus name of the iwd the devices were read from.
  IwdService(std::unique_ptr<dbus::Bus> bus, std::string owner, Settings settings,
             std::vector<Device> devices)
      : bus_(std::move(bus)),
        owner_(std::move(owner)),
        settings_(std::move(settings)),
        devices_(std::move(devices)) {
    if (bus_->pinnedOwner(kIwdName) == owner_) {
      ownerFreshUntil_ = dbus::Deadline::afterMs(kFreshOwnerMs);
    }
  }
  ~IwdService() override;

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
  // What a profile stored in this session is for. The passphrase stays only
  // until the next join ends, for iwd's Agent requests during it.
  struct StoredProfile {
    std::string ssid;
    std::string passphrase;
    // Whether the known network of `ssid` is the profile's own: iwd knew no
    // network of that SSID before the profile was stored (or iwd makes it
    // itself, from the Agent's answer).
    bool ownNetwork = false;
  };

  // Null when no interface has that identifier.
  Device* find(const Guid& iface);
  // find() at the start of an operation: its calls go to the owner of iwd's
  // name now (Bus::beginOperation), and the devices are read again when that
  // is another iwd than they were read from (a restarted iwd may make its
  // interfaces anew, under new paths). Null, with one line when the device
  // was there, when it cannot be used.
  Device* current(const Guid& iface);
  // kSuccess when the device is powered; otherwise one line on standard
  // error says why not.
  ResultCode ready(Device& device);
  // The networks iwd lists for the device, strongest first.
  ResultCode orderedNetworks(const Device& device, std::vector<ListedNetwork>* networks);
  // Makes iwd forget what it knows of the WPA-PSK network `ssid`, if it
  // lists that network.
  void forgetKnownNetwork(const Device& device, const std::string& ssid);
  // Makes iwd forget the known WPA-PSK network `ssid` wherever it is (in
  // range or not), found among iwd's objects; one line when iwd will not.
  void forgetOwnNetwork(const std::string& ssid, const std::string& shownName);
  // Station.Scan, then waits until Scanning turns false again.
  ResultCode scan(const Device& device);
  // One line on standard error for a failed request; returns its result code.
  ResultCode failed(const Device& device, const char* step, const dbus::BusError& error);
  // A plain request to iwd, bounded by kRequestMs.
  template <class... Arguments>
  bool request(const std::string& path, const char* interface, const char* member,
               dbus::Message* reply, dbus::BusError* error, const char* types = nullptr,
               Arguments... arguments) {
    return bus_->call(dbus::Deadline::afterMs(kRequestMs), kIwdName, path.c_str(), interface,
                      member, reply, error, types, arguments...);
  }

  std::unique_ptr<dbus::Bus> bus_;
  std::string owner_;  // the unique name the devices were read from
  // While the bus is pinned to owner_ since the devices were read at the
  // open, and not longer than this after it, the operation that begins
  // first (the first listing, right after the open) takes that answer for
  // its own check of iwd's owner and asks the bus nothing: a start-up's
  // round trip saved. An iwd restarted since gets none of its requests all
  // the same (they go to owner_), as within any operation.
  static constexpr int kFreshOwnerMs = 1000;
  std::optional<dbus::Deadline> ownerFreshUntil_;
  Settings settings_;
  std::vector<Device> devices_;
  std::map<std::string, StoredProfile> profiles_;  // by profile name
  ListArena lists_;
};

}  // namespace wlan::iwd
