#include "wlan/networkmanager/nm_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "wlan/dbus/properties.h"
#include "wlan/name_guid.h"
#include "wlan/networkmanager/bus_report.h"
#include "wlan/networkmanager/nm_names.h"

namespace wlan::nm {

namespace {

// Finds the managed Wi-Fi devices, in interface-name order. Devices whose
// properties make no sense are left out, with a note saying why.
bool findDevices(dbus::Bus& bus, const dbus::Deadline& deadline, std::vector<Device>* devices,
                 std::vector<std::string>* notes, dbus::BusError* error) {
  std::string owner;
  if (!bus.ownerOf(kBusName, deadline, &owner, error)) return false;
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
  return findDevices(*bus, dbus::Deadline::afterMs(3000), &devices, &notes, &error) &&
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
  if (!findDevices(*bus, callDeadline(), &devices, &notes, &error)) {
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
  *service = std::make_unique<NmService>(std::move(bus), timeouts, std::move(devices));
  return kSuccess;
}

const Device* NmService::find(const Guid& iface) const {
  for (const Device& device : devices_) {
    if (std::memcmp(device.guid.bytes, iface.bytes, sizeof iface.bytes) == 0) return &device;
  }
  return nullptr;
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
