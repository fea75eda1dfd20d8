// SPDX-License-Identifier: MIT
#include "wlan/networkmanager/nm_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "wlan/dbus/properties.h"
#include "wlan/networkmanager/bus_report.h"
#include "wlan/networkmanager/nm_names.h"
#include "wlan/shared/name_guid.h"

namespace wlan::nm {

namespace {

// Finds the managed Wi-Fi devices, in interface-name order, from the owner
// of NetworkManager's name now (*owner), to which the operation's calls go
// from now on. Devices whose properties make no sense are left out, with a
// note saying why.
bool findDevices(dbus::Bus& bus, const dbus::Deadline& deadline, std::vector<Device>* devices,
                 std::vector<std::string>* notes, std::string* owner, dbus::BusError* error) {
  if (!bus.beginOperation(kBusName, deadline, owner, error)) return false;
  dbus::Message reply;
  if (!bus.call(deadline, kBusName, kManagerPath, kManager, "GetDevices", &reply, error)) {
    return false;
  }
  dbus::Strings all;
  if (dbus::readObjectPaths(reply.get(), &all) < 0) {
    *error = dbus::BusError::unreadable("GetDevices did not answer with object paths");
    return false;
  }

  for (const std::string& path : all) {
    dbus::Properties properties;
    if (!dbus::getAllProperties(bus, deadline, kBusName, path.c_str(), kDevice, &properties,
                                error)) {
      // A device that went away meanwhile is simply not there.
      if (error->serviceGone() || error->timedOut() || error->accessDenied()) return false;
      continue;
    }
    const std::string* name = properties.get<std::string>("Interface");
    const std::uint32_t* type = properties.get<std::uint32_t>("DeviceType");
    const bool* managed = properties.get<bool>("Managed");
    if (name == nullptr || name->empty() || type == nullptr || managed == nullptr) {
      notes->push_back("leaving out NetworkManager device " + printable(path) +
                       ": its Interface, DeviceType or Managed is missing or of another type");
      continue;
    }
    // The access points' own radios are unmanaged; P2P devices are another type.
    if (*type != kDeviceTypeWifi || !*managed) continue;
    Device device;
    device.path = path;
    device.name = *name;
    device.guid = nameBasedGuid("wifi-client/networkmanager/interface/" + *name);
    devices->push_back(device);
  }
  std::sort(devices->begin(), devices->end(),
            [](const Device& a, const Device& b) { return a.name < b.name; });
  return true;
}

}  // namespace

bool isPresent() {
  dbus::BusError error;
  std::unique_ptr<dbus::Bus> bus = dbus::Bus::openSystem(&error);
  if (bus == nullptr) return false;
  std::vector<Device> devices;
  std::vector<std::string> notes;
  std::string owner;
  return findDevices(*bus, dbus::Deadline::afterMs(3000), &devices, &notes, &owner, &error) &&
         !devices.empty();
}

ResultCode openService(std::unique_ptr<Service>* service) {
  Timeouts timeouts;
  if (!readTimeouts(&timeouts)) return kErrorInvalidParameter;
  dbus::BusError error;
  std::unique_ptr<dbus::Bus> bus = dbus::Bus::openSystem(&error);
  if (bus == nullptr) {
    std::fprintf(stderr, "wifi-client: cannot connect to the system bus (%s); is D-Bus running?\n",
                 printable(error.text()).c_str());
    return error.accessDenied() ? kErrorAccessDenied : kErrorServiceNotActive;
  }
  std::vector<Device> devices;
  std::vector<std::string> notes;
  std::string owner;
  if (!findDevices(*bus, callDeadline(), &devices, &notes, &owner, &error)) {
    if (error.serviceGone()) {
      std::fprintf(stderr,
                   "wifi-client: NetworkManager is not on the system bus (%s); is it running?\n",
                   printable(error.text()).c_str());
      return kErrorServiceNotActive;
    }
    ResultCode result = report(error, "the list of its devices");
    return result == kErrorAccessDenied ? result : kErrorServiceNotActive;
  }
  for (const std::string& note : notes) std::fprintf(stderr, "wifi-client: %s\n", note.c_str());
  *service =
      std::make_unique<NmService>(std::move(bus), timeouts, std::move(devices), std::move(owner));
  return kSuccess;
}

const Device* NmService::find(const Guid& iface) const {
  for (const Device& device : devices_) {
    if (std::memcmp(device.guid.bytes, iface.bytes, sizeof iface.bytes) == 0) return &device;
  }
  return nullptr;
}

const Device* NmService::current(const Guid& iface) {
  const Device* device = find(iface);
  if (device == nullptr) return nullptr;
  // Not on the bus, or not answering: the operation's own calls, which go
  // to the owner found before, say so.
  std::string owner;
  dbus::BusError error;
  if (!bus_->beginOperation(kBusName, callDeadline(), &owner, &error) || owner == owner_) {
    return device;
  }
  std::vector<Device> devices;
  std::vector<std::string> notes;
  if (!findDevices(*bus_, callDeadline(), &devices, &notes, &owner, &error)) {
    // The paths known are the earlier NetworkManager's: not for this one.
    report(error, "the list of its devices after it restarted");
    return nullptr;
  }
  const std::string name = device->name;
  // The interfaces listed stay as they were; only their paths are new.
  owner_ = owner;
  for (Device& known : devices_) {
    for (const Device& now : devices) {
      if (now.name == known.name) known.path = now.path;
    }
  }
  device = find(iface);
  bool managed = false;
  for (const Device& now : devices) managed = managed || now.name == name;
  if (!managed) {
    std::fprintf(stderr, "wifi-client: NetworkManager restarted and no longer manages %s\n",
                 name.c_str());
    return nullptr;
  }
  return device;
}

ResultCode NmService::enumInterfaces(InterfaceInfoList** list) {
  std::vector<InterfaceInfo> items;
  for (const Device& device : devices_) {
    items.push_back(interfaceInfo(device.guid, device.name + " (NetworkManager)"));
  }
  *list = lists_.keep(std::move(items));
  return kSuccess;
}

}  // namespace wlan::nm
