// SPDX-License-Identifier: MIT
// The supplicant's control directory: one socket per interface, named after
// it, and what identifies an interface to the client.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wlan/wlanapi.h"

namespace wlan::wpa {

// The station interfaces' socket names in `dir`, in name order. Sockets for
// peer-to-peer devices ("p2p-dev-*") and anything not a socket are left out.
// Returns 0, or the errno of reading the directory.
int listStationSockets(const std::string& dir, std::vector<std::string>* names);

// 16 bytes derived from the interface name: the same on every run, and
// different for different names.
Guid interfaceGuid(std::string_view name);

}  // namespace wlan::wpa
