// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/reply_text.h"

#include <charconv>

#include "wlan/shared/text.h"

namespace wlan::wpa {

namespace {

std::string_view withoutLineFeed(std::string_view reply) {
  if (!reply.empty() && reply.back() == '\n') reply.remove_suffix(1);
  return reply;
}

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return lines;
}

bool isOk(std::string_view reply) { return withoutLineFeed(reply) == "OK"; }

std::optional<int> parseNumber(std::string_view reply) {
  reply = withoutLineFeed(reply);
  int value = 0;
  auto [end, error] = std::from_chars(reply.data(), reply.data() + reply.size(), value);
  if (reply.empty() || error != std::errc() || end != reply.data() + reply.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::map<std::string, std::string>> parseFields(std::string_view reply) {
  std::map<std::string, std::string> fields;
  for (std::string_view line : splitLines(reply)) {
    if (line.empty()) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    fields[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
  }
  return fields;
}

std::optional<std::vector<ConfiguredNetwork>> parseNetworkList(std::string_view reply) {
  // The supplicant cuts a long list at its reply size without saying so;
  // only lines with their line feed are whole.
  std::size_t lastLineFeed = reply.rfind('\n');
  reply =
      lastLineFeed == std::string_view::npos ? std::string_view() : reply.substr(0, lastLineFeed);
  std::vector<std::string_view> lines = splitLines(reply);
  if (lines.empty() || lines[0].rfind("network id", 0) != 0) return std::nullopt;
  std::vector<ConfiguredNetwork> networks;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // The SSID column is escaped, so it holds no tab of its own.
    std::size_t first = line.find('\t');
    std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    std::size_t third = second == std::string_view::npos ? second : line.find('\t', second + 1);
    if (third == std::string_view::npos) return std::nullopt;
    auto id = parseNumber(line.substr(0, first));
    if (!id) return std::nullopt;
    std::string_view flags = line.substr(third + 1);
    ConfiguredNetwork network;
    network.id = *id;
    network.disabled = flags.find("[DISABLED]") != std::string_view::npos;
    network.persistent = flags.find("[P2P-PERSISTENT]") != std::string_view::npos;
    network.current = flags.find("[CURRENT]") != std::string_view::npos;
    network.ssid = std::string(line.substr(first + 1, second - first - 1));
    networks.push_back(network);
  }
  return networks;
}

std::optional<std::string> decodeStringValue(std::string_view value) {
  value = withoutLineFeed(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return std::string(value.substr(1, value.size() - 2));
  }
  return hexToBytes(value);
}

std::optional<std::string> decodeEscaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        bytes.push_back('\\');
        break;
      case '"':
        bytes.push_back('"');
        break;
      case 'e':
        bytes.push_back('\033');
        break;
      case 'n':
        bytes.push_back('\n');
        break;
      case 'r':
        bytes.push_back('\r');
        break;
      case 't':
        bytes.push_back('\t');
        break;
      case 'x': {
        int high = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

std::optional<std::string> hexToBytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hexDigitValue(hex[i]);
    int low = hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::string bytesToHex(std::string_view bytes) { return toHex(bytes); }

}  // namespace wlan::wpa
