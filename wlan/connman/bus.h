// SPDX-License-Identifier: MIT
// ConnMan's names on the system bus, and the bound on its plain requests.
#pragma once

#include "wlan/dbus/bus.h"

namespace wlan::connman {

inline constexpr char kConnmanName[] = "net.connman";
inline constexpr char kManagerInterface[] = "net.connman.Manager";
inline constexpr char kTechnologyInterface[] = "net.connman.Technology";
inline constexpr char kServiceInterface[] = "net.connman.Service";
inline constexpr char kAgentInterface[] = "net.connman.Agent";
// iwd's name: ConnMan over iwd hands iwd what it is given, and iwd takes
// no derived key from ConnMan.
inline constexpr char kIwdName[] = "net.connman.iwd";

// ConnMan answers plain requests at once; this only stops waiting for a stuck one.
inline constexpr int kRequestMs = 10000;

}  // namespace wlan::connman
