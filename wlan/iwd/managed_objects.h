// SPDX-License-Identifier: MIT
// iwd's devices from its ObjectManager.GetManagedObjects reply.
#pragma once

#include <systemd/sd-bus.h>

#include <string>
#include <vector>

namespace wlan::iwd {

struct DeviceObject {
  std::string path;
  std::string name;  // the kernel's interface name, e.g. wlan0
  bool powered = false;
  bool station = false;  // has the Station interface (iwd drops it while powered off)
};

// The devices in station mode, by name; a powered-off device is among them
// (iwd keeps its Device without a Station then). False when the reply is not
// of the form a{oa{sa{sv}}}; a device without a usable Name is left out.
// `knownNetworks`, when given, gets the paths of the KnownNetwork objects.
bool readManagedObjects(sd_bus_message* reply, std::vector<DeviceObject>* devices,
                        std::vector<std::string>* knownNetworks = nullptr);

}  // namespace wlan::iwd
