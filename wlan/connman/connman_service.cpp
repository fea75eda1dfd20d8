// SPDX-License-Identifier: MIT
#include "wlan/connman/connman_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "wlan/connman/provisioning_file.h"
#include "wlan/dbus/properties.h"
#include "wlan/shared/name_guid.h"
#include "wlan/shared/signal.h"
#include "wlan/shared/text.h"

namespace wlan::connman {

namespace {

constexpr int kPresenceMs = 1000;

// ConnMan's Strength is 120 + dBm, at most 100 (its wpa_supplicant plugin
// makes it so): back to dBm, for the scale every real service shares.
int dbmFromStrength(std::uint8_t strength) { return static_cast<int>(strength) - 120; }

bool listTechnologies(dbus::Bus& bus, const dbus::Deadline& deadline,
                      std::vector<TechnologyRecord>* technologies, dbus::BusError* error) {
  dbus::Message reply;
  if (!bus.call(deadline, kConnmanName, "/", kManagerInterface, "GetTechnologies", &reply, error)) {
    return false;
  }
  if (!readTechnologies(reply.get(), technologies)) {
    *error = dbus::BusError::unreadable("GetTechnologies' answer is not a list of technologies");
    return false;
  }
  return true;
}

const TechnologyRecord* wifiOf(const std::vector<TechnologyRecord>& technologies) {
  for (const TechnologyRecord& technology : technologies) {
    if (technology.type == "wifi") return &technology;
  }
  return nullptr;
}

}  // namespace

bool ofDevice(const ConnmanService::Device& device, const ServiceRecord& service) {
  return device.address.empty() || service.id.address == device.address;
}

bool isPresent() {
  dbus::BusError error;
  std::unique_ptr<dbus::Bus> bus = dbus::Bus::openSystem(&error);
  std::string owner;
  auto deadline = dbus::Deadline::afterMs(kPresenceMs);
  if (bus == nullptr || !bus->ownerOf(kConnmanName, deadline, &owner, &error)) return false;
  // ConnMan without Wi-Fi (a wired board) leaves the Wi-Fi to another
  // service; one that will not say is tried, so that opening it says why.
  std::vector<TechnologyRecord> technologies;
  return !listTechnologies(*bus, deadline, &technologies, &error) ||
         wifiOf(technologies) != nullptr;
}

ResultCode openService(std::unique_ptr<Service>* service) {
  Settings settings;
  if (!readSettings(&settings)) return kErrorInvalidParameter;
  dbus::BusError error;
  std::unique_ptr<dbus::Bus> bus = dbus::Bus::openSystem(&error);
  if (bus == nullptr) {
    std::fprintf(stderr,
                 "wifi-client: cannot reach the system bus, through which ConnMan is used (%s)\n",
                 printable(error.text()).c_str());
    return kErrorServiceNotActive;
  }
  std::vector<TechnologyRecord> technologies;
  if (!listTechnologies(*bus, dbus::Deadline::afterMs(kRequestMs), &technologies, &error)) {
    if (error.accessDenied()) {
      std::fprintf(stderr,
                   "wifi-client: the system bus refused access to ConnMan: a bus policy of this "
                   "system's denies it (Debian's lets everyone ask)\n");
      return kErrorAccessDenied;
    }
    if (error.serviceGone()) {
      std::fprintf(stderr,
                   "wifi-client: ConnMan is not on the system bus (nobody owns net.connman); is "
                   "connmand running?\n");
    } else {
      std::fprintf(stderr, "wifi-client: ConnMan did not list its technologies: %s\n",
                   printable(error.text()).c_str());
    }
    return kErrorServiceNotActive;
  }
  const TechnologyRecord* wifi = wifiOf(technologies);
  if (wifi == nullptr) {
    std::fprintf(stderr,
                 "wifi-client: ConnMan has no Wi-Fi technology (no wireless device, or connmand "
                 "runs without its wifi plugin)\n");
    return kErrorServiceNotActive;
  }
  std::string iwdOwner;
  dbus::BusError noIwd;
  if (bus->ownerOf(kIwdName, dbus::Deadline::afterMs(kPresenceMs), &iwdOwner, &noIwd)) {
    std::fprintf(stderr,
                 "wifi-client: ConnMan over iwd is not supported: iwd takes no derived key from "
                 "ConnMan, and the passphrase is never handed on (WLAN_SERVICE=iwd uses iwd "
                 "itself)\n");
    return kErrorServiceNotActive;
  }
  dbus::Message reply;
  std::vector<ServiceRecord> found;
  if (!bus->call(dbus::Deadline::afterMs(kRequestMs), kConnmanName, "/", kManagerInterface,
                 "GetServices", &reply, &error) ||
      !readWifiServices(reply.get(), &found)) {
    std::fprintf(stderr, "wifi-client: ConnMan did not list its services: %s\n",
                 error.name.empty() && error.message.empty()
                     ? "its answer is not a list of services"
                     : printable(error.text()).c_str());
    return kErrorServiceNotActive;
  }
  // ConnMan shows no devices: each one's services carry its address and
  // interface name. With none (Wi-Fi off, nothing seen yet) the technology
  // stands for them all.
  std::map<std::string, std::string> named;  // address -> interface name
  for (const ServiceRecord& record : found) {
    std::string& name = named[record.id.address];
    if (name.empty()) name = record.interface;
  }
  std::vector<ConnmanService::Device> devices;
  for (const auto& [address, name] : named) {
    std::string shown = name.empty() ? "wifi_" + address : name;
    devices.push_back({shown, address, nameBasedGuid("wifi-client/connman/interface/" + shown)});
  }
  std::sort(devices.begin(), devices.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  if (devices.empty()) {
    devices.push_back({"wifi", "", nameBasedGuid("wifi-client/connman/interface/wifi")});
  }
  // Nothing of this process is being written while it opens.
  removeLeftOverWrites(settings.stateDir);
  *service = std::make_unique<ConnmanService>(std::move(bus), std::move(settings), wifi->path,
                                              std::move(devices));
  return kSuccess;
}

ConnmanService::Device* ConnmanService::current(const Guid& iface) {
  for (Device& device : devices_) {
    if (std::memcmp(device.guid.bytes, iface.bytes, sizeof iface.bytes) != 0) continue;
    // Not on the bus, or not answering: the operation's own calls, which go
    // to the owner found before, say so. A restarted ConnMan names its
    // services as before (by address and SSID), so nothing is read again.
    std::string owner;
    dbus::BusError error;
    bus_->beginOperation(kConnmanName, dbus::Deadline::afterMs(kRequestMs), &owner, &error);
    return &device;
  }
  return nullptr;
}

ResultCode ConnmanService::failed(const Device& device, const char* step,
                                  const dbus::BusError& error) {
  return dbus::reportFailure("ConnMan", step, device.name, error,
                             "ConnMan asks polkit (net.connman.modify) for anyone but root");
}

ResultCode ConnmanService::ready(const Device& device) {
  dbus::Message reply;
  dbus::BusError error;
  if (!request(technologyPath_, kTechnologyInterface, "GetProperties", &reply, &error)) {
    return failed(device, "reading the Wi-Fi technology", error);
  }
  dbus::Properties properties;
  const bool* powered = nullptr;
  if (dbus::readProperties(reply.get(), &properties) < 0 ||
      (powered = properties.get<bool>("Powered")) == nullptr) {
    return failed(device, "reading the Wi-Fi technology",
                  dbus::BusError::unreadable("its Powered is missing or no boolean"));
  }
  // Switching it on is the user's decision: it may be off on purpose.
  if (!*powered) {
    std::fprintf(stderr,
                 "wifi-client: Wi-Fi is switched off in ConnMan, so %s is not used (connmanctl "
                 "enable wifi switches it on)\n",
                 device.name.c_str());
    return kErrorGenFailure;
  }
  return kSuccess;
}

ResultCode ConnmanService::services(const Device& device, std::vector<ServiceRecord>* found) {
  found->clear();
  dbus::Message reply;
  dbus::BusError error;
  if (!request("/", kManagerInterface, "GetServices", &reply, &error)) {
    return failed(device, "GetServices", error);
  }
  std::vector<ServiceRecord> all;
  if (!readWifiServices(reply.get(), &all)) {
    return failed(device, "GetServices",
                  dbus::BusError::unreadable("its answer is not a list of services"));
  }
  for (ServiceRecord& record : all) {
    if (ofDevice(device, record)) found->push_back(std::move(record));
  }
  return kSuccess;
}

ResultCode ConnmanService::enumInterfaces(InterfaceInfoList** list) {
  std::vector<InterfaceInfo> items;
  for (const Device& device : devices_) {
    items.push_back(interfaceInfo(device.guid, device.name + " (ConnMan)"));
  }
  *list = lists_.keep(std::move(items));
  return kSuccess;
}

ResultCode ConnmanService::getAvailableNetworkList(const Guid& iface, std::uint32_t,
                                                   AvailableNetworkList** list) {
  Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  if (ResultCode result = ready(*device); result != kSuccess) return result;
  std::vector<ServiceRecord> found;
  if (ResultCode result = services(*device, &found); result != kSuccess) return result;
  // ConnMan scans by itself and keeps what it found; none means it has not
  // scanned yet (or saw nothing), so ask for a scan.
  if (found.empty()) {
    if (ResultCode result = scan(*device); result != kSuccess) return result;
    if (ResultCode result = services(*device, &found); result != kSuccess) return result;
  }
  std::vector<AvailableNetwork> items;
  for (const ServiceRecord& record : found) {
    // A hidden network's SSID is unknown until it is joined by name.
    if (record.id.hidden) continue;
    AvailableNetwork entry{};
    entry.ssid.length = static_cast<std::uint32_t>(record.id.ssid.size());
    std::memcpy(entry.ssid.ssid, record.id.ssid.data(), record.id.ssid.size());
    entry.bssType = kBssTypeInfrastructure;
    entry.signalQuality = signalQualityFromDbm(dbmFromStrength(record.strength));
    entry.securityEnabled = record.id.security != "none";
    items.push_back(entry);
  }
  // ConnMan puts the joined service first; strongest first, its order among equals.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return a.signalQuality > b.signalQuality; });
  *list = lists_.keep(std::move(items));
  return kSuccess;
}

ResultCode ConnmanService::getNetworkBssList(const Guid& iface, const SsidRecord& ssid,
                                             std::uint32_t bssType, bool, BssList** list) {
  Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  if (ResultCode result = ready(*device); result != kSuccess) return result;
  std::vector<ServiceRecord> found;
  if (ResultCode result = services(*device, &found); result != kSuccess) return result;
  std::string wanted(reinterpret_cast<const char*>(ssid.ssid),
                     std::min<std::uint32_t>(ssid.length, kMaxSsidLength));
  // ConnMan shows services, not access points: one entry per service, with
  // its strongest access point's signal and no BSSID.
  std::vector<BssEntry> entries;
  if (bssType == kBssTypeInfrastructure || bssType == kBssTypeAny) {
    for (const ServiceRecord& record : found) {
      if (record.id.hidden || record.id.ssid != wanted) continue;
      BssEntry entry{};
      entry.ssid = ssid;
      entry.ssid.length = static_cast<std::uint32_t>(wanted.size());
      entry.bssType = kBssTypeInfrastructure;
      entry.rssi = dbmFromStrength(record.strength);
      entry.linkQuality = signalQualityFromDbm(entry.rssi);
      entries.push_back(entry);
    }
  }
  if (entries.empty()) {
    std::fprintf(stderr, "wifi-client: ConnMan lists no network \"%s\" on %s\n",
                 printable(wanted).c_str(), device->name.c_str());
    return kErrorNotFound;
  }
  *list = lists_.keep(std::move(entries));
  return kSuccess;
}

ResultCode ConnmanService::disconnect(const Guid& iface) {
  Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  if (ResultCode result = ready(*device); result != kSuccess) return result;
  std::vector<ServiceRecord> found;
  if (ResultCode result = services(*device, &found); result != kSuccess) return result;
  for (const ServiceRecord& record : found) {
    if (!isActiveState(record.state)) continue;
    dbus::Message reply;
    dbus::BusError error;
    // Not connected is what was asked for.
    if (!request(record.path, kServiceInterface, "Disconnect", &reply, &error) &&
        error.name != "net.connman.Error.NotConnected") {
      return failed(*device, "Disconnect", error);
    }
  }
  return kSuccess;
}

}  // namespace wlan::connman
