// SPDX-License-Identifier: MIT
// NetworkManager's D-Bus names and the numbers of its API that the service
// acts on (NetworkManager 1.x, nm-dbus-interface.h).
#pragma once

#include <cstdint>
#include <string>

namespace wlan::nm {

inline constexpr char kBusName[] = "org.freedesktop.NetworkManager";
inline constexpr char kManagerPath[] = "/org/freedesktop/NetworkManager";
inline constexpr char kSettingsPath[] = "/org/freedesktop/NetworkManager/Settings";
inline constexpr char kManager[] = "org.freedesktop.NetworkManager";
inline constexpr char kDevice[] = "org.freedesktop.NetworkManager.Device";
inline constexpr char kWireless[] = "org.freedesktop.NetworkManager.Device.Wireless";
inline constexpr char kAccessPoint[] = "org.freedesktop.NetworkManager.AccessPoint";
inline constexpr char kSettings[] = "org.freedesktop.NetworkManager.Settings";
inline constexpr char kConnection[] = "org.freedesktop.NetworkManager.Settings.Connection";
inline constexpr char kActive[] = "org.freedesktop.NetworkManager.Connection.Active";
inline constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

inline constexpr std::uint32_t kDeviceTypeWifi = 2;

// NMDeviceState
inline constexpr std::uint32_t kDeviceStateDisconnected = 30;
inline constexpr std::uint32_t kDeviceStateFailed = 120;

// NMActiveConnectionState
inline constexpr std::uint32_t kActiveActivated = 2;
inline constexpr std::uint32_t kActiveDeactivated = 4;

// NMDeviceStateReason
inline constexpr std::uint32_t kReasonNoSecrets = 7;
inline constexpr std::uint32_t kReasonSsidNotFound = 53;
// NMActiveConnectionStateReason
inline constexpr std::uint32_t kActiveReasonNoSecrets = 9;

// NM80211Mode
inline constexpr std::uint32_t kModeAdhoc = 1;
inline constexpr std::uint32_t kModeInfrastructure = 2;

// NM80211ApFlags
inline constexpr std::uint32_t kApFlagPrivacy = 0x1;

// NM80211ApSecurityFlags
inline constexpr std::uint32_t kApSecurityPsk = 0x100;
inline constexpr std::uint32_t kApSecuritySae = 0x400;

// The name of a device state reason ("NO_SECRETS"), or "reason <number>".
std::string deviceReasonName(std::uint32_t reason);
// The name of an active connection state reason, likewise.
std::string activeReasonName(std::uint32_t reason);

}  // namespace wlan::nm
