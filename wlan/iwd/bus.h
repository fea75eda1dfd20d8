// SPDX-License-Identifier: MIT
// iwd's names on the system bus, and the bound on its plain requests.
#pragma once

#include "wlan/dbus/bus.h"

namespace wlan::iwd {

inline constexpr char kIwdName[] = "net.connman.iwd";
inline constexpr char kRootPath[] = "/net/connman/iwd";
inline constexpr char kDeviceInterface[] = "net.connman.iwd.Device";
inline constexpr char kStationInterface[] = "net.connman.iwd.Station";
inline constexpr char kNetworkInterface[] = "net.connman.iwd.Network";
inline constexpr char kAgentManagerInterface[] = "net.connman.iwd.AgentManager";
inline constexpr char kAgentInterface[] = "net.connman.iwd.Agent";
inline constexpr char kKnownNetworkInterface[] = "net.connman.iwd.KnownNetwork";
inline constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// iwd answers plain requests at once; this only stops waiting for a stuck one.
inline constexpr int kRequestMs = 10000;

}  // namespace wlan::iwd
