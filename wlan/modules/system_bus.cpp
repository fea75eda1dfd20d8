// SPDX-License-Identifier: MIT
#include "wlan/modules/system_bus.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "wlan/shared/text.h"

namespace wlan::modules {

namespace {

constexpr const char* kUsualSocket = "/run/dbus/system_bus_socket";

// An address value with its %XX escapes undone; nullopt when one is broken.
std::optional<std::string> unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    int high = hexDigitValue(value[i + 1]), low = hexDigitValue(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// The socket path of one "unix:path=...,key=value" address; nullopt when the
// address is of another kind or cannot be read.
std::optional<std::string> unixPath(std::string_view address) {
  constexpr std::string_view kUnix = "unix:";
  if (address.substr(0, kUnix.size()) != kUnix) return std::nullopt;
  std::string_view keys = address.substr(kUnix.size());
  std::optional<std::string> path;
  while (!keys.empty()) {
    std::size_t comma = keys.find(',');
    std::string_view pair = keys.substr(0, comma);
    keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view key = pair.substr(0, equals);
    if (key == "path") {
      path = unescaped(pair.substr(equals + 1));
      if (!path || path->empty()) return std::nullopt;
    } else if (key != "guid") {
      return std::nullopt;  // abstract=, runtime=, ...: not a file to look for
    }
  }
  return path;
}

bool isSocket(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

bool systemBusMayBeThere(const char* address) {
  if (address == nullptr) return isSocket(kUsualSocket);
  std::string_view rest = address;
  if (rest.empty()) return true;
  while (!rest.empty()) {
    std::size_t semicolon = rest.find(';');
    std::string_view one = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (one.empty()) continue;
    std::optional<std::string> path = unixPath(one);
    if (!path || isSocket(*path)) return true;
  }
  return false;
}

}  // namespace wlan::modules
