// SPDX-License-Identifier: MIT
#include "wlan/iwd/managed_objects.h"

#include <algorithm>
#include <cstring>

#include "wlan/iwd/bus.h"

namespace wlan::iwd {

namespace {

struct Found {
  DeviceObject device;
  bool isDevice = false;
  bool isKnownNetwork = false;
  std::string mode;
};

// Reads the variant's value when it has type `type`, skips it otherwise.
// Returns < 0 on a malformed message.
int readVariant(sd_bus_message* m, char type, std::string* text, bool* flag) {
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(m, nullptr, &contents);
  if (r < 0) return r;
  if (contents == nullptr || contents[0] != type || contents[1] != '\0') {
    return sd_bus_message_skip(m, "v");
  }
  const char wanted[2] = {type, '\0'};
  if ((r = sd_bus_message_enter_container(m, 'v', wanted)) <= 0) return r < 0 ? r : -EBADMSG;
  if (type == 'b') {
    int value = 0;
    r = sd_bus_message_read_basic(m, 'b', &value);
    *flag = value != 0;
  } else {
    const char* value = nullptr;
    r = sd_bus_message_read_basic(m, type, &value);
    if (r > 0) *text = value;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

int readDeviceProperties(sd_bus_message* m, Found* found) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read_basic(m, 's', &key)) <= 0) return r < 0 ? r : -EBADMSG;
    bool ignored = false;
    std::string ignoredText;
    if (std::strcmp(key, "Name") == 0) {
      r = readVariant(m, 's', &found->device.name, &ignored);
    } else if (std::strcmp(key, "Mode") == 0) {
      r = readVariant(m, 's', &found->mode, &ignored);
    } else if (std::strcmp(key, "Powered") == 0) {
      r = readVariant(m, 'b', &ignoredText, &found->device.powered);
    } else {
      r = sd_bus_message_skip(m, "v");
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

int readObject(sd_bus_message* m, Found* found) {
  const char* path = nullptr;
  int r = sd_bus_message_read_basic(m, 'o', &path);
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  found->device.path = path;
  if ((r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}")) <= 0) return r < 0 ? r : -EBADMSG;
  while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
    const char* interface = nullptr;
    if ((r = sd_bus_message_read_basic(m, 's', &interface)) <= 0) return r < 0 ? r : -EBADMSG;
    if (std::strcmp(interface, kDeviceInterface) == 0) {
      found->isDevice = true;
      r = readDeviceProperties(m, found);
    } else {
      if (std::strcmp(interface, kStationInterface) == 0) found->device.station = true;
      if (std::strcmp(interface, kKnownNetworkInterface) == 0) found->isKnownNetwork = true;
      r = sd_bus_message_skip(m, "a{sv}");
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

}  // namespace

bool readManagedObjects(sd_bus_message* reply, std::vector<DeviceObject>* devices,
                        std::vector<std::string>* knownNetworks) {
  devices->clear();
  if (knownNetworks != nullptr) knownNetworks->clear();
  int r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
  if (r <= 0) return false;
  while ((r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
    Found found;
    if (readObject(reply, &found) < 0 || sd_bus_message_exit_container(reply) < 0) return false;
    bool stationMode = found.device.station || found.mode == "station";
    if (found.isKnownNetwork && knownNetworks != nullptr) {
      knownNetworks->push_back(found.device.path);
    }
    if (found.isDevice && stationMode && !found.device.name.empty()) {
      devices->push_back(std::move(found.device));
    }
  }
  if (r < 0 || sd_bus_message_exit_container(reply) < 0) return false;
  std::sort(devices->begin(), devices->end(),
            [](const DeviceObject& a, const DeviceObject& b) { return a.name < b.name; });
  return true;
}

}  // namespace wlan::iwd
