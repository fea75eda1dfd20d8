// SPDX-License-Identifier: MIT
// The WPA pre-shared key from a passphrase and an SSID, so that the
// passphrase itself never leaves the process: every real service is handed
// the derived key.
#pragma once

#include <string>

namespace wlan {

// PBKDF2-HMAC-SHA1 over the passphrase, salted with the SSID's bytes, 4096
// iterations, 32 bytes, as 64 lower-case hex digits. Empty if the crypto
// library fails (nettle's never does). The caller wipes the result after use.
std::string derivePsk(const std::string& passphrase, const std::string& ssid);

}  // namespace wlan
