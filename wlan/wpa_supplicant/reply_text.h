// SPDX-License-Identifier: MIT
// Pure readers of the supplicant's text replies: text in, values out. They
// accept nothing they do not understand, so a garbled reply is an error and
// never a guess.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wlan::wpa {

// "OK" (with or without a final line feed).
bool isOk(std::string_view reply);

// A reply that is one decimal number, such as ADD_NETWORK's network id.
std::optional<int> parseNumber(std::string_view reply);

// "key=value" lines (STATUS, BSS). Nullopt when a non-empty line has no '='.
std::optional<std::map<std::string, std::string>> parseFields(std::string_view reply);

struct ConfiguredNetwork {
  int id = -1;
  bool disabled = false;    // [DISABLED]: disabled=1 in the configuration
  bool persistent = false;  // [P2P-PERSISTENT]: a peer-to-peer group, not a network
  bool current = false;     // [CURRENT]
  std::string ssid;         // as listed: escaped, so only a token to compare
};

// LIST_NETWORKS: a header line, then "id<TAB>ssid<TAB>bssid<TAB>flags".
// A last line without its line feed is where the supplicant cut the reply
// short; it is left out (LIST_NETWORKS LAST_ID=<id> gives the rest).
std::optional<std::vector<ConfiguredNetwork>> parseNetworkList(std::string_view reply);

// A string value as GET_NETWORK gives it: "quoted text" or hex digits.
std::optional<std::string> decodeStringValue(std::string_view value);

// Text the supplicant escaped with its printf_encode (\\, \", \e, \n, \r,
// \t, \xHH), back to bytes.
std::optional<std::string> decodeEscaped(std::string_view text);

// Splits at '\n'; a final line feed ends the last line rather than starting one.
std::vector<std::string_view> splitLines(std::string_view text);

std::optional<std::string> hexToBytes(std::string_view hex);
std::string bytesToHex(std::string_view bytes);

}  // namespace wlan::wpa
