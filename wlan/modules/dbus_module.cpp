// SPDX-License-Identifier: MIT
// The module of the services over D-Bus: NetworkManager, iwd and ConnMan, and with
// them sd-bus, which a session on wpa_supplicant never maps.
#include "wlan/connman/connman_service.h"
#include "wlan/iwd/iwd_service.h"
#include "wlan/modules/module_entry.h"
#include "wlan/networkmanager/nm_service.h"

namespace {

constexpr WifiClientModuleService kServices[] = {
    {"networkmanager", wlan::nm::isPresent, wlan::openForModule<wlan::nm::openService>},
    {"iwd", wlan::iwd::isPresent, wlan::openForModule<wlan::iwd::openService>},
    {"connman", wlan::connman::isPresent, wlan::openForModule<wlan::connman::openService>},
};

constexpr WifiClientModule kModule = {kWifiClientModuleAbi, WIFI_VERSION,
                                      sizeof kServices / sizeof kServices[0], kServices};

}  // namespace

extern "C" const WifiClientModule* wifi_client_module_v1() { return &kModule; }
