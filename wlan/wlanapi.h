// SPDX-License-Identifier: MIT
// The records and the seven operations through which the client reaches a
// WLAN service. The shapes follow the platform's native Wi-Fi API: wide text
// is 16-bit code units, interface identifiers are 16-byte values, and every
// operation returns a 32-bit result (0 = success).
//
// Which service stands behind the operations is chosen by WlanOpenHandle;
// lists the operations return stay valid until the process ends.
#pragma once

#include <cstdint>

using ResultCode = std::uint32_t;
using ReasonCode = std::uint32_t;

// Result codes, the platform's usual error numbers.
inline constexpr ResultCode kSuccess = 0;
inline constexpr ResultCode kErrorAccessDenied = 5;
inline constexpr ResultCode kErrorInvalidHandle = 6;
inline constexpr ResultCode kErrorNotEnoughMemory = 8;
inline constexpr ResultCode kErrorGenFailure = 31;
inline constexpr ResultCode kErrorNotSupported = 50;
inline constexpr ResultCode kErrorInvalidPassword = 86;
inline constexpr ResultCode kErrorInvalidParameter = 87;
inline constexpr ResultCode kErrorServiceNotActive = 1062;
inline constexpr ResultCode kErrorNotFound = 1168;
inline constexpr ResultCode kErrorBadProfile = 1206;
inline constexpr ResultCode kErrorConnectionRefused = 1225;
inline constexpr ResultCode kErrorNetworkUnreachable = 1231;
inline constexpr ResultCode kErrorTimeout = 1460;

inline constexpr std::uint32_t kBssTypeInfrastructure = 1;
inline constexpr std::uint32_t kBssTypeIndependent = 2;
inline constexpr std::uint32_t kBssTypeAny = 3;

inline constexpr std::uint32_t kConnectionModeProfile = 0;
inline constexpr std::uint32_t kConnectionFlagHiddenNetwork = 1;

inline constexpr unsigned kMaxSsidLength = 32;
inline constexpr unsigned kInterfaceDescriptionUnits = 256;

struct Guid {
  std::uint8_t bytes[16];
};

struct SsidRecord {
  std::uint32_t length;  // 0 to 32
  std::uint8_t ssid[kMaxSsidLength];
};

struct InterfaceInfo {
  Guid identifier;
  char16_t description[kInterfaceDescriptionUnits];  // zero-terminated
};

struct InterfaceInfoList {
  std::uint32_t itemCount;
  std::uint32_t currentIndex;
  InterfaceInfo* items;  // itemCount entries
};

struct AvailableNetwork {
  SsidRecord ssid;
  std::uint32_t bssType;
  std::uint32_t signalQuality;  // 0 to 100
  bool securityEnabled;
};

struct AvailableNetworkList {
  std::uint32_t itemCount;
  std::uint32_t currentIndex;
  AvailableNetwork* items;  // itemCount entries
};

struct BssEntry {
  SsidRecord ssid;
  std::uint8_t bssid[6];
  std::uint32_t bssType;
  std::int32_t rssi;          // dBm
  std::uint32_t linkQuality;  // 0 to 100
};

struct BssList {
  std::uint32_t itemCount;
  BssEntry* entries;  // itemCount entries
};

struct BssidList;  // a desired-BSSID list; this client never passes one

struct ConnectionParameters {
  std::uint32_t connectionMode;
  const char16_t* profile;
  const SsidRecord* ssid;          // may be null
  const BssidList* desiredBssids;  // may be null
  std::uint32_t bssType;
  std::uint32_t flags;
};

struct WlanSession;
using WlanHandle = WlanSession*;

ResultCode WlanOpenHandle(std::uint32_t clientVersion, void* reserved,
                          std::uint32_t* negotiatedVersion, WlanHandle* clientHandle);

ResultCode WlanEnumInterfaces(WlanHandle clientHandle, void* reserved,
                              InterfaceInfoList** interfaceList);

ResultCode WlanGetAvailableNetworkList(WlanHandle clientHandle, const Guid* interfaceGuid,
                                       std::uint32_t flags, void* reserved,
                                       AvailableNetworkList** networkList);

ResultCode WlanSetProfile(WlanHandle clientHandle, const Guid* interfaceGuid, std::uint32_t flags,
                          const char16_t* profileXml, const char16_t* allUserProfileSecurity,
                          bool overwrite, void* reserved, ReasonCode* reasonCode);

ResultCode WlanGetNetworkBssList(WlanHandle clientHandle, const Guid* interfaceGuid,
                                 const SsidRecord* ssid, std::uint32_t bssType,
                                 bool securityEnabled, void* reserved, BssList** bssList);

ResultCode WlanConnect(WlanHandle clientHandle, const Guid* interfaceGuid,
                       const ConnectionParameters* parameters, void* reserved);

ResultCode WlanDisconnect(WlanHandle clientHandle, const Guid* interfaceGuid, void* reserved);
