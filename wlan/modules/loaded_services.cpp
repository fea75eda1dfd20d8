// SPDX-License-Identifier: MIT
// The services the program does not hold, each loaded from its module when
// it is asked for. The automatic choice loads the D-Bus services' module
// only when a system bus may be there.
#include <cstdlib>

#include "wlan/modules/module_loader.h"
#include "wlan/modules/service_reach.h"
#include "wlan/modules/system_bus.h"

namespace wlan::reach {

namespace {

constexpr char kDbusModule[] = "dbus.so";
constexpr char kSimModule[] = "sim.so";

// A module that cannot be loaded leaves its service unreachable, as a
// service that is not running is.
ResultCode openFrom(const char* file, const char* name, std::unique_ptr<Service>* service) {
  const WifiClientModuleService* entry = modules::moduleService(file, name);
  if (entry == nullptr) return kErrorServiceNotActive;
  Service* opened = nullptr;
  ResultCode result = entry->open(&opened);
  service->reset(opened);
  return result;
}

bool onTheSystemBus(const char* name) {
  if (!modules::systemBusMayBeThere(secure_getenv("DBUS_SYSTEM_BUS_ADDRESS"))) return false;
  const WifiClientModuleService* entry = modules::moduleService(kDbusModule, name);
  return entry != nullptr && entry->isPresent();
}

}  // namespace

ResultCode openSim(std::unique_ptr<Service>* service) {
  return openFrom(kSimModule, "sim", service);
}

bool networkManagerIsPresent() { return onTheSystemBus("networkmanager"); }
ResultCode openNetworkManager(std::unique_ptr<Service>* service) {
  return openFrom(kDbusModule, "networkmanager", service);
}

bool iwdIsPresent() { return onTheSystemBus("iwd"); }
ResultCode openIwd(std::unique_ptr<Service>* service) {
  return openFrom(kDbusModule, "iwd", service);
}

bool connmanIsPresent() { return onTheSystemBus("connman"); }
ResultCode openConnman(std::unique_ptr<Service>* service) {
  return openFrom(kDbusModule, "connman", service);
}

}  // namespace wlan::reach
