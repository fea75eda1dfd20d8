#include "wlan/iwd/iwd_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "wlan/iwd/network_path.h"
#include "wlan/iwd/text.h"
#include "wlan/name_guid.h"
#include "wlan/profile.h"

namespace wlan::iwd {

namespace {

constexpr std::uint64_t kPresenceTimeoutUs = 1'000'000;

int openBus(BusPtr* bus) {
  sd_bus* raw = nullptr;
  int r = sd_bus_open_system(&raw);
  bus->reset(raw);
  return r;
}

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

}  // namespace

std::string printable(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text.push_back(static_cast<char>(byte));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text;
}

bool isPresent() {
  BusPtr bus;
  if (openBus(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* raw = nullptr;
  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus.get(), &call, "org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "NameHasOwner");
  MessagePtr request(call);
  if (r >= 0) r = sd_bus_message_append(call, "s", kIwdName);
  if (r >= 0) r = sd_bus_call(bus.get(), call, kPresenceTimeoutUs, &error, &raw);
  MessagePtr reply(raw);
  sd_bus_error_free(&error);
  int owned = 0;
  return r >= 0 && sd_bus_message_read(reply.get(), "b", &owned) > 0 && owned != 0;
}

ResultCode openService(std::unique_ptr<Service>* service) {
  Settings settings;
  if (!readSettings(&settings)) return kErrorInvalidParameter;
  BusPtr bus;
  if (int r = openBus(&bus); r < 0) {
    std::fprintf(stderr,
                 "wifi-client: cannot reach the system bus, through which iwd is used (%s)\n",
                 std::strerror(-r));
    return kErrorServiceNotActive;
  }
  MessagePtr reply;
  CallFailure failure;
  if (callIwd(bus.get(), "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
              &reply, &failure) < 0) {
    if (failure.accessDenied()) {
      std::fprintf(stderr,
                   "wifi-client: the system bus refused access to iwd: only root and members of "
                   "the group netdev may use it\n");
      return kErrorAccessDenied;
    }
    if (failure.serviceGone()) {
      std::fprintf(stderr,
                   "wifi-client: iwd is not on the system bus (nobody owns net.connman.iwd); is "
                   "iwd running?\n");
    } else {
      std::fprintf(stderr, "wifi-client: iwd did not list its devices: %s\n",
                   printable(failure.text()).c_str());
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

ResultCode IwdService::failed(const Device* device, const char* step, const CallFailure& failure) {
  const char* name = device != nullptr ? device->object.name.c_str() : "iwd";
  if (failure.accessDenied()) {
    std::fprintf(stderr,
                 "wifi-client: the system bus refused %s on %s: only root and members of the "
                 "group netdev may use iwd\n",
                 step, name);
    return kErrorAccessDenied;
  }
  if (failure.serviceGone()) {
    std::fprintf(stderr, "wifi-client: iwd left the system bus (%s on %s)\n", step, name);
    return kErrorServiceNotActive;
  }
  if (failure.timedOut()) {
    std::fprintf(stderr, "wifi-client: iwd did not answer %s on %s in time\n", step, name);
    return kErrorTimeout;
  }
  std::fprintf(stderr, "wifi-client: iwd refused %s on %s: %s\n", step, name,
               printable(failure.text()).c_str());
  return kErrorGenFailure;
}

ResultCode IwdService::ready(const Device& device) {
  bool powered = false;
  CallFailure failure;
  if (getBoolProperty(bus_.get(), device.object.path, kDeviceInterface, "Powered", &powered,
                      &failure) < 0) {
    if (failure.error == EBADMSG && failure.name.empty()) {
      std::fprintf(stderr, "wifi-client: iwd's answer about %s makes no sense: %s\n",
                   device.object.name.c_str(), failure.message.c_str());
      return kErrorGenFailure;
    }
    return failed(&device, "reading Powered", failure);
  }
  if (!powered) {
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
  MessagePtr reply;
  CallFailure failure;
  if (callIwd(bus_.get(), device.object.path, kStationInterface, "GetOrderedNetworks", nullptr,
              &reply, &failure) < 0) {
    return failed(&device, "GetOrderedNetworks", failure);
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
    InterfaceInfo info{};
    info.identifier = device.guid;
    // The name first: the client shows only a description's first ten units.
    std::string description = device.object.name + " (iwd)";
    for (std::size_t i = 0; i < description.size() && i + 1 < kInterfaceDescriptionUnits; ++i) {
      info.description[i] = static_cast<unsigned char>(description[i]);
    }
    items.push_back(info);
  }
  *list = lists_.keep(std::move(items));
  return kSuccess;
}

ResultCode IwdService::getAvailableNetworkList(const Guid& iface, std::uint32_t,
                                               AvailableNetworkList** list) {
  Device* device = find(iface);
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
  Device* device = find(iface);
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
  Device* device = find(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  if (ResultCode result = ready(*device); result != kSuccess) return result;
  MessagePtr reply;
  CallFailure failure;
  if (callIwd(bus_.get(), device->object.path, kStationInterface, "Disconnect", nullptr, &reply,
              &failure) < 0) {
    // Not connected is what was asked for.
    if (failure.name == "net.connman.iwd.NotConnected") return kSuccess;
    return failed(device, "Disconnect", failure);
  }
  return kSuccess;
}

}  // namespace wlan::iwd
