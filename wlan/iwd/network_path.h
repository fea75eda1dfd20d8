// SPDX-License-Identifier: MIT
// What iwd's network object paths and signal values say. iwd names each
// network <device path>/<SSID bytes in hex>_<type>, which is the only place
// it gives the SSID's exact bytes (its Name is UTF-8 text). Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wlan::iwd {

struct NetworkId {
  std::string ssid;  // exact bytes, 1 to 32
  std::string type;  // "psk", "open", "8021x", "wep", "hotspot", ...
};

// Nullopt unless `path` is a network of the device at `devicePath`: one more
// element, the hex of 1 to 32 bytes, '_', and a type of lower-case letters
// and digits. iwd 2.3 writes each byte from 0x80 up as "ffffff" and the
// byte (it formats a signed char); both forms are read.
std::optional<NetworkId> parseNetworkPath(std::string_view devicePath, std::string_view path);

// The SSID's bytes as iwd writes them in paths and file names: lower-case hex.
std::string ssidHex(std::string_view ssid);

// iwd's signal strength in 1/100 dBm as 0 to 100, the way the other services
// turn dBm into a quality.
std::uint32_t qualityFromCentiDbm(std::int16_t centiDbm);
// The same signal in whole dBm, rounded.
int dbmFromCentiDbm(std::int16_t centiDbm);

}  // namespace wlan::iwd
