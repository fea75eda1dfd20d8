// SPDX-License-Identifier: MIT
// Bytes from a service, a profile or the client, made fit for a line on
// standard error.
#pragma once

#include <string>
#include <string_view>

namespace wlan {

// Printable ASCII as it is, other bytes (and '\') as \xhh.
std::string printable(std::string_view bytes);

// Each byte as two lower-case hex digits.
std::string toHex(std::string_view bytes);

// The value of one hex digit (either case); -1 for any other character.
int hexDigitValue(char c);

}  // namespace wlan
