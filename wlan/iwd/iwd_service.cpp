// SPDX-License-Identifier: MIT
#include "wlan/iwd/iwd_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "wlan/dbus/properties.h"
#include "wlan/iwd/network_path.h"
#include "wlan/iwd/provisioning_file.h"
#include "wlan/profile.h"
#include "wlan/shared/name_guid.h"
#include "wlan/shared/text.h"

namespace wlan::iwd {

namespace {

constexpr int kPresenceMs = 1000;

}  // namespace

// Reads GetOrderedNetworks' a(on). False when the reply has another form.
bool readOrderedNetworks(sd_bus_message* reply, const std::string& devicePath,
                         std::vector<ListedNetwork>* networks) {
  if (sd_bus_message_enter_container(reply, 'a', "(on)") <= 0) return false;
  int r = 0;
  while ((r = sd_bus_message_enter_container(reply, 'r', "on")) > 0) {
    const char* path = nullptr;
    std::int16_t signal = 0;
    if (sd_bus_message_read(reply, "on", &path, &signal) <= 0 ||
        sd_bus_message_exit_container(reply) < 0) {
      return false;
    }
    // A path of another form is no network of this device's that we could name.
    if (std::optional<NetworkId> id = parseNetworkPath(devicePath, path)) {
      networks->push_back({path, std::move(id->ssid), std::move(id->type), signal});
    }
  }
  return r >= 0 && sd_bus_message_exit_container(reply) >= 0;
}

bool isPresent() {
  dbus::BusError error;
  std::unique_ptr<dbus::Bus> bus = dbus::Bus::openSystem(&error);
  std::string owner;
  return bus != nullptr &&
         bus->ownerOf(kIwdName, dbus::Deadline::afterMs(kPresenceMs), &owner, &error);
}

ResultCode openService(std::unique_ptr<Service>* service) {
  Settings settings;
  if (!readSettings(&settings)) return kErrorInvalidParameter;
  dbus::BusError error;
  std::unique_ptr<dbus::Bus> bus = dbus::Bus::openSystem(&error);
  if (bus == nullptr) {
    std::fprintf(stderr,
                 "wifi-client: cannot reach the system bus, through which iwd is used (%s)\n",
                 printable(error.text()).c_str());
    return kErrorServiceNotActive;
  }
  // Nothing of this process is being written while it opens. Done while
  // the bus's handshake, which sd-bus has only begun, is under way.
  removeLeftOverWrites(settings.stateDir);
  dbus::Message reply;
  if (!bus->call(dbus::Deadline::afterMs(kRequestMs), kIwdName, "/",
                 "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &reply, &error)) {
    if (error.accessDenied()) {
      std::fprintf(stderr,
                   "wifi-client: the system bus refused access to iwd: only root and members of "
                   "the group netdev may use it\n");
      return kErrorAccessDenied;
    }
    if (error.serviceGone()) {
      std::fprintf(stderr,
                   "wifi-client: iwd is not on the system bus (nobody owns net.connman.iwd); is "
                   "iwd running?\n");
    } else {
      std::fprintf(stderr, "wifi-client: iwd did not list its devices: %s\n",
                   printable(error.text()).c_str());
    }
    return kErrorServiceNotActive;
  }
  std::vector<DeviceObject> objects;
  if (!readManagedObjects(reply.get(), &objects)) {
    std::fprintf(stderr,
                 "wifi-client: iwd's answer to GetManagedObjects is not a list of objects\n");
    return kErrorServiceNotActive;
  }
  const char* owner = sd_bus_message_get_sender(reply.get());
  // The devices' paths are that iwd's: every request goes to it from now on.
  if (owner != nullptr) bus->pin(kIwdName, owner);
  std::vector<IwdService::Device> devices;
  for (DeviceObject& object : objects) {
    Guid guid = nameBasedGuid("wifi-client/iwd/interface/" + object.name);
    devices.push_back({std::move(object), guid});
  }
  *service = std::make_unique<IwdService>(std::move(bus), owner != nullptr ? owner : kIwdName,
                                          std::move(settings), std::move(devices));
  return kSuccess;
}

IwdService::~IwdService() {
  for (auto& [name, profile] : profiles_) wipe(profile.passphrase);
}

IwdService::Device* IwdService::find(const Guid& iface) {
  for (Device& device : devices_) {
    if (std::memcmp(device.guid.bytes, iface.bytes, sizeof iface.bytes) == 0) return &device;
  }
  return nullptr;
}

IwdService::Device* IwdService::current(const Guid& iface) {
  Device* device = find(iface);
  if (device == nullptr) return nullptr;
  if (std::optional<dbus::Deadline> fresh = std::exchange(ownerFreshUntil_, std::nullopt);
      fresh && !fresh->passed()) {
    return device;
  }
  // Not on the bus, or not answering: the operation's own calls, which go
  // to the owner found before, say so.
  std::string owner;
  dbus::BusError error;
  if (!bus_->beginOperation(kIwdName, dbus::Deadline::afterMs(kRequestMs), &owner, &error) ||
      owner == owner_) {
    return device;
  }
  dbus::Message reply;
  std::vector<DeviceObject> objects;
  if (!request("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &reply, &error)) {
    failed(*device, "listing its devices after it restarted", error);
    return nullptr;
  }
  if (!readManagedObjects(reply.get(), &objects)) {
    failed(*device, "listing its devices after it restarted",
           dbus::BusError::unreadable("GetManagedObjects' answer is not a list of objects"));
    return nullptr;
  }
  // The interfaces listed stay as they were; only their paths may be new.
  owner_ = owner;
  bool listed = false;
  for (Device& known : devices_) {
    for (DeviceObject& now : objects) {
      if (now.name != known.object.name) continue;
      known.object = now;
      known.poweredFresh = true;
      listed = listed || &known == device;
    }
  }
  if (!listed) {
    std::fprintf(stderr, "wifi-client: iwd restarted and no longer has the station %s\n",
                 device->object.name.c_str());
    return nullptr;
  }
  return device;
}

ResultCode IwdService::failed(const Device& device, const char* step, const dbus::BusError& error) {
  return dbus::reportFailure("iwd", step, device.object.name, error,
                             "only root and members of the group netdev may use iwd");
}

ResultCode IwdService::ready(Device& device) {
  // Saves start-up a round trip; a device found off is asked again, so
  // that the line saying so is of the moment.
  const bool fresh = std::exchange(device.poweredFresh, false);
  if (fresh && device.object.powered) return kSuccess;
  dbus::Value value;
  dbus::BusError error;
  if (!dbus::getProperty(*bus_, dbus::Deadline::afterMs(kRequestMs), kIwdName,
                         device.object.path.c_str(), kDeviceInterface, "Powered", &value, &error)) {
    return failed(device, "reading Powered", error);
  }
  const bool* powered = std::get_if<bool>(&value);
  if (powered == nullptr) {
    return failed(device, "reading Powered", dbus::BusError::unreadable("Powered is no boolean"));
  }
  if (!*powered) {
    std::fprintf(stderr,
                 "wifi-client: %s is powered off in iwd (iwctl device %s set-property Powered on "
                 "turns it on)\n",
                 device.object.name.c_str(), device.object.name.c_str());
    return kErrorGenFailure;
  }
  return kSuccess;
}

ResultCode IwdService::orderedNetworks(const Device& device, std::vector<ListedNetwork>* networks) {
  networks->clear();
  dbus::Message reply;
  dbus::BusError error;
  if (!request(device.object.path, kStationInterface, "GetOrderedNetworks", &reply, &error)) {
    return failed(device, "GetOrderedNetworks", error);
  }
  if (!readOrderedNetworks(reply.get(), device.object.path, networks)) {
    networks->clear();
    std::fprintf(stderr,
                 "wifi-client: iwd's answer to GetOrderedNetworks on %s is not a list of "
                 "networks\n",
                 device.object.name.c_str());
    return kErrorGenFailure;
  }
  // iwd orders them already; keep its order among equals.
  std::stable_sort(
      networks->begin(), networks->end(),
      [](const ListedNetwork& a, const ListedNetwork& b) { return a.signal > b.signal; });
  return kSuccess;
}

ResultCode IwdService::enumInterfaces(InterfaceInfoList** list) {
  std::vector<InterfaceInfo> items;
  for (const Device& device : devices_) {
    items.push_back(interfaceInfo(device.guid, device.object.name + " (iwd)"));
  }
  *list = lists_.keep(std::move(items));
  return kSuccess;
}

ResultCode IwdService::getAvailableNetworkList(const Guid& iface, std::uint32_t,
                                               AvailableNetworkList** list) {
  Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  if (ResultCode result = ready(*device); result != kSuccess) return result;
  std::vector<ListedNetwork> networks;
  if (ResultCode result = orderedNetworks(*device, &networks); result != kSuccess) return result;
  // iwd scans by itself and keeps what it found; an empty list means it has
  // not scanned yet (or saw nothing), so ask for a scan.
  if (networks.empty()) {
    if (ResultCode result = scan(*device); result != kSuccess) return result;
    if (ResultCode result = orderedNetworks(*device, &networks); result != kSuccess) return result;
  }
  std::vector<AvailableNetwork> items;
  for (const ListedNetwork& network : networks) {
    AvailableNetwork entry{};
    entry.ssid.length = static_cast<std::uint32_t>(network.ssid.size());
    std::memcpy(entry.ssid.ssid, network.ssid.data(), network.ssid.size());
    entry.bssType = kBssTypeInfrastructure;
    entry.signalQuality = qualityFromCentiDbm(network.signal);
    entry.securityEnabled = network.type != "open";
    items.push_back(entry);
  }
  *list = lists_.keep(std::move(items));
  return kSuccess;
}

ResultCode IwdService::getNetworkBssList(const Guid& iface, const SsidRecord& ssid,
                                         std::uint32_t bssType, bool, BssList** list) {
  Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  if (ResultCode result = ready(*device); result != kSuccess) return result;
  std::vector<ListedNetwork> networks;
  if (ResultCode result = orderedNetworks(*device, &networks); result != kSuccess) return result;
  std::string wanted(reinterpret_cast<const char*>(ssid.ssid),
                     std::min<std::uint32_t>(ssid.length, kMaxSsidLength));
  // iwd shows networks, not their access points: one entry per network, with
  // the signal of its strongest access point and no BSSID.
  std::vector<BssEntry> entries;
  if (bssType == kBssTypeInfrastructure || bssType == kBssTypeAny) {
    for (const ListedNetwork& network : networks) {
      if (network.ssid != wanted) continue;
      BssEntry entry{};
      entry.ssid = ssid;
      entry.ssid.length = static_cast<std::uint32_t>(wanted.size());
      entry.bssType = kBssTypeInfrastructure;
      entry.rssi = dbmFromCentiDbm(network.signal);
      entry.linkQuality = qualityFromCentiDbm(network.signal);
      entries.push_back(entry);
    }
  }
  if (entries.empty()) {
    std::fprintf(stderr, "wifi-client: iwd lists no network \"%s\" on %s\n",
                 printable(wanted).c_str(), device->object.name.c_str());
    return kErrorNotFound;
  }
  *list = lists_.keep(std::move(entries));
  return kSuccess;
}

ResultCode IwdService::disconnect(const Guid& iface) {
  Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  if (ResultCode result = ready(*device); result != kSuccess) return result;
  dbus::Message reply;
  dbus::BusError error;
  if (!request(device->object.path, kStationInterface, "Disconnect", &reply, &error)) {
    // Not connected is what was asked for.
    if (error.name == "net.connman.iwd.NotConnected") return kSuccess;
    return failed(*device, "Disconnect", error);
  }
  return kSuccess;
}

}  // namespace wlan::iwd
