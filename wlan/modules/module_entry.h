// SPDX-License-Identifier: MIT
// What a service module hands the program: one C entry point per module,
// returning a table of the services it holds. The program never links a
// module; it loads one when one of its services is asked for, and checks
// that both were built from the same version before using the table.
#pragma once

#include <cstdint>

#include "wlan/service.h"

extern "C" {

// Raised whenever the table or wlan::Service changes shape.
inline constexpr std::uint32_t kWifiClientModuleAbi = 1;

struct WifiClientModuleService {
  const char* name;  // the WLAN_SERVICE value that selects it
  // Quick, bounded and silent, for the automatic choice.
  bool (*isPresent)();
  // As a wlan::ServiceOpener; on success *service is the caller's to delete.
  ResultCode (*open)(wlan::Service** service);
};

struct WifiClientModule {
  std::uint32_t abi;           // kWifiClientModuleAbi
  const char* programVersion;  // the project's version the module was built with
  std::uint32_t serviceCount;
  const WifiClientModuleService* services;
};

// The one symbol a module exports.
const WifiClientModule* wifi_client_module_v1();
}

#define WIFI_CLIENT_MODULE_ENTRY "wifi_client_module_v1"

namespace wlan {

// A module's open function over a service's own opener.
template <ServiceOpener opener>
ResultCode openForModule(Service** service) {
  std::unique_ptr<Service> opened;
  ResultCode result = opener(&opened);
  *service = opened.release();
  return result;
}

}  // namespace wlan
