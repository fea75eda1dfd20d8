// SPDX-License-Identifier: MIT
// The module of the simulated service, with the JSON reader of its worlds.
#include "wlan/modules/module_entry.h"
#include "wlan/sim/sim_service.h"

namespace {

bool alwaysThere() { return true; }

constexpr WifiClientModuleService kServices[] = {
    {"sim", alwaysThere, wlan::openForModule<wlan::sim::openService>},
};

constexpr WifiClientModule kModule = {kWifiClientModuleAbi, WIFI_VERSION,
                                      sizeof kServices / sizeof kServices[0], kServices};

}  // namespace

extern "C" const WifiClientModule* wifi_client_module_v1() { return &kModule; }
