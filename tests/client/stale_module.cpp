// SPDX-License-Identifier: MIT
// A service module of another version of the program, which it must refuse.
#include "wlan/modules/module_entry.h"

namespace {

constexpr WifiClientModule kModule = {kWifiClientModuleAbi, "0.0.0-other", 0, nullptr};

}  // namespace

extern "C" const WifiClientModule* wifi_client_module_v1() { return &kModule; }
