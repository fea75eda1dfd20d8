// SPDX-License-Identifier: MIT
// Bytes from a world, a profile or the client, made fit for one line of a
// message: printable ASCII stays, anything else becomes \xNN.
#pragma once

#include <string>
#include <string_view>

namespace wlan::sim {

// `bytes` in double quotes, with '"' and '\' escaped.
inline std::string inQuotes(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte >= 0x20 && byte <= 0x7e) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 15]);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace wlan::sim
