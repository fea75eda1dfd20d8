// SPDX-License-Identifier: MIT
// Interface identifiers for the real services, which name their interfaces
// ("wlan0") rather than number them.
#pragma once

#include <string_view>

#include "wlan/wlanapi.h"

namespace wlan {

// 16 bytes derived from `key` in the manner of an RFC 4122 version 5 UUID:
// the same on every run, different for different keys. Each service puts
// its own prefix before the interface name.
Guid nameBasedGuid(std::string_view key);

}  // namespace wlan
