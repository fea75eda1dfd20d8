// SPDX-License-Identifier: MIT
#include "wlan/shared/psk.h"

#include <nettle/pbkdf2.h>
#include <string.h>  // explicit_bzero

#include <cstdint>

namespace wlan {

std::string derivePsk(const std::string& passphrase, const std::string& ssid) {
  unsigned char key[32];
  pbkdf2_hmac_sha1(passphrase.size(), reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                   4096, ssid.size(), reinterpret_cast<const std::uint8_t*>(ssid.data()),
                   sizeof key, key);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof key);  // one allocation, so no stale copy is left behind
  for (unsigned char byte : key) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  explicit_bzero(key, sizeof key);
  return hex;
}

}  // namespace wlan
