// SPDX-License-Identifier: MIT
#include "wlan/shared/name_guid.h"

#include <nettle/sha1.h>

#include <cstdint>
#include <cstring>

namespace wlan {

Guid nameBasedGuid(std::string_view key) {
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  std::uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&context, sizeof digest, digest);
  Guid guid{};
  static_assert(sizeof guid.bytes <= sizeof digest);
  std::memcpy(guid.bytes, digest, sizeof guid.bytes);
  guid.bytes[6] = static_cast<std::uint8_t>((guid.bytes[6] & 0x0F) | 0x50);
  guid.bytes[8] = static_cast<std::uint8_t>((guid.bytes[8] & 0x3F) | 0x80);
  return guid;
}

}  // namespace wlan
