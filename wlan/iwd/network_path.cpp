// SPDX-License-Identifier: MIT
#include "wlan/iwd/network_path.h"

#include "wlan/shared/signal.h"
#include "wlan/shared/text.h"

namespace wlan::iwd {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<NetworkId> parseNetworkPath(std::string_view devicePath, std::string_view path) {
  if (path.size() <= devicePath.size() + 1 || path.substr(0, devicePath.size()) != devicePath ||
      path[devicePath.size()] != '/') {
    return std::nullopt;
  }
  std::string_view last = path.substr(devicePath.size() + 1);
  std::size_t underscore = last.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  std::string_view hex = last.substr(0, underscore);
  std::string_view type = last.substr(underscore + 1);
  if (hex.empty() || type.empty()) return std::nullopt;
  for (char c : type) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  NetworkId id;
  id.type = std::string(type);
  while (!hex.empty()) {
    if (hex.size() < 2 || id.ssid.size() == 32) return std::nullopt;
    int high = hexDigit(hex[0]);
    int low = hexDigit(hex[1]);
    if (high < 0 || low < 0) return std::nullopt;
    int byte = high << 4 | low;
    std::size_t used = 2;
    // iwd 2.3 writes a byte from 0x80 up sign-extended, as ffffff and the
    // byte: 8 digits for one byte.
    if (byte == 0xff && hex.size() >= 8 && hex.substr(0, 6) == "ffffff") {
      int signedHigh = hexDigit(hex[6]);
      int signedLow = hexDigit(hex[7]);
      if (signedHigh >= 8 && signedLow >= 0) {
        byte = signedHigh << 4 | signedLow;
        used = 8;
      }
    }
    id.ssid.push_back(static_cast<char>(byte));
    hex.remove_prefix(used);
  }
  return id;
}

std::string ssidHex(std::string_view ssid) { return toHex(ssid); }

int dbmFromCentiDbm(std::int16_t centiDbm) {
  // Rounded half away from zero, without floating point.
  int value = centiDbm;
  return value >= 0 ? (value + 50) / 100 : -((-value + 50) / 100);
}

std::uint32_t qualityFromCentiDbm(std::int16_t centiDbm) {
  return signalQualityFromDbm(dbmFromCentiDbm(centiDbm));
}

}  // namespace wlan::iwd
