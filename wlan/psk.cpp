#include "wlan/psk.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace wlan {

std::string derivePsk(const std::string& passphrase, const std::string& ssid) {
  unsigned char key[32];
  int ok = PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()),
                                  reinterpret_cast<const unsigned char*>(ssid.data()),
                                  static_cast<int>(ssid.size()), 4096, sizeof key, key);
  std::string hex;
  if (ok == 1) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex.reserve(2 * sizeof key);  // one allocation, so no stale copy is left behind
    for (unsigned char byte : key) {
      hex.push_back(kDigits[byte >> 4]);
      hex.push_back(kDigits[byte & 0xF]);
    }
  }
  OPENSSL_cleanse(key, sizeof key);
  return hex;
}

}  // namespace wlan
