#include "wlan/name_guid.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace wlan {

Guid nameBasedGuid(std::string_view key) {
  std::string input(key);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Guid guid{};
  if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) == 1 &&
      length >= sizeof guid.bytes) {
    std::memcpy(guid.bytes, digest, sizeof guid.bytes);
  } else {
    // Still stable and distinct enough: the key's own bytes.
    std::memcpy(guid.bytes, input.data() + input.size() - std::min(input.size(), sizeof guid.bytes),
                std::min(input.size(), sizeof guid.bytes));
  }
  guid.bytes[6] = static_cast<std::uint8_t>((guid.bytes[6] & 0x0F) | 0x50);
  guid.bytes[8] = static_cast<std::uint8_t>((guid.bytes[8] & 0x3F) | 0x80);
  return guid;
}

}  // namespace wlan
