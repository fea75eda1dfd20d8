// SPDX-License-Identifier: MIT
#include "wlan/sim/world.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "wlan/profile.h"

namespace wlan::sim {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 7> kOperations = {
    "WlanOpenHandle", "WlanEnumInterfaces",    "WlanGetAvailableNetworkList",
    "WlanSetProfile", "WlanGetNetworkBssList", "WlanConnect",
    "WlanDisconnect"};

// The longest access-point list a network may ask for; bigger numbers are
// more likely a typo than a wish.
constexpr std::uint32_t kMaxAccessPoints = 255;

struct WorldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fault(const std::string& where, const std::string& what) {
  throw WorldError(where + ": " + what);
}

// Refuses keys a world does not know, so a misspelt one is not silently ignored.
void checkKeys(const json& object, const std::string& where,
               std::initializer_list<std::string_view> known) {
  if (!object.is_object()) fault(where, "must be an object");
  for (const auto& item : object.items()) {
    bool found = false;
    for (std::string_view key : known) found = found || key == item.key();
    if (!found) fault(where, "unknown key " + json(item.key()).dump());
  }
}

std::uint64_t integerIn(const json& value, const std::string& where, std::uint64_t low,
                        std::uint64_t high) {
  std::string range = "an integer from " + std::to_string(low) + " to " + std::to_string(high);
  if (!value.is_number_integer()) fault(where, "must be " + range);
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number >= low && number <= high) return number;
  }
  fault(where, value.dump() + " is out of range (must be " + range + ")");
}

const std::string& textOf(const json& value, const std::string& where) {
  if (!value.is_string()) fault(where, "must be a string");
  return value.get_ref<const std::string&>();
}

std::string ssidFromHex(const std::string& hex, const std::string& where) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) fault(where, "must hold an even number of hex digits");
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = digit(hex[i]);
    int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) fault(where, "must hold only hex digits");
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  if (bytes.size() > kMaxSsidLength) fault(where, "is out of range (more than 32 bytes)");
  return bytes;
}

bool validPassphrase(const std::string& passphrase) {
  if (passphrase.size() < 8 || passphrase.size() > 63) return false;
  for (char c : passphrase) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

Network readNetwork(const json& value, const std::string& where) {
  checkKeys(value, where,
            {"ssid", "ssid_hex", "bss_type", "signal_quality", "security", "passphrase",
             "access_points"});
  Network network;
  bool hasText = value.contains("ssid");
  if (hasText == value.contains("ssid_hex")) fault(where, "needs exactly one of ssid and ssid_hex");
  if (hasText) {
    network.ssid = textOf(value["ssid"], where + ".ssid");
    if (network.ssid.size() > kMaxSsidLength) {
      fault(where + ".ssid", "is out of range (more than 32 bytes)");
    }
  } else {
    network.ssid = ssidFromHex(textOf(value["ssid_hex"], where + ".ssid_hex"), where + ".ssid_hex");
  }
  if (value.contains("bss_type")) {
    network.bssType = static_cast<std::uint32_t>(integerIn(
        value["bss_type"], where + ".bss_type", kBssTypeInfrastructure, kBssTypeIndependent));
  }
  if (!value.contains("signal_quality")) fault(where, "needs signal_quality");
  network.signalQuality = static_cast<std::uint32_t>(
      integerIn(value["signal_quality"], where + ".signal_quality", 0, 100));
  if (value.contains("security")) {
    const std::string& name = textOf(value["security"], where + ".security");
    if (name == "WPAPSK") {
      network.security = Security::kWpaPsk;
    } else if (name == "WPA2PSK") {
      network.security = Security::kWpa2Psk;
    } else if (name == "open") {
      network.security = Security::kOpen;
    } else {
      fault(where + ".security", json(name).dump() + " is not WPAPSK, WPA2PSK or open");
    }
  }
  if (value.contains("passphrase")) {
    // The passphrase's value never goes into a message.
    const json& passphrase = value["passphrase"];
    if (!passphrase.is_string() || !validPassphrase(passphrase.get_ref<const std::string&>())) {
      fault(where + ".passphrase", "must be 8 to 63 printable ASCII characters");
    }
    if (network.security == Security::kOpen) fault(where, "an open network has no passphrase");
    network.passphrase = passphrase.get<std::string>();
  }
  if (value.contains("access_points")) {
    network.accessPoints = static_cast<std::uint32_t>(
        integerIn(value["access_points"], where + ".access_points", 0, kMaxAccessPoints));
  }
  return network;
}

void readWorld(const json& root, World* world) {
  checkKeys(root, "the world", {"interfaces", "networks", "fail", "set_profile_reason_code"});
  if (root.contains("interfaces")) {
    const json& list = root["interfaces"];
    if (!list.is_array()) fault("interfaces", "must be an array");
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::string where = "interfaces[" + std::to_string(i) + "]";
      checkKeys(list[i], where, {"description"});
      if (!list[i].contains("description")) fault(where, "needs description");
      const std::string& description = textOf(list[i]["description"], where + ".description");
      if (description.size() >= kInterfaceDescriptionUnits) {
        fault(where + ".description", "is out of range (more than 255 code units)");
      }
      world->interfaces.push_back(description);
    }
  }
  if (root.contains("networks")) {
    const json& list = root["networks"];
    if (!list.is_array()) fault("networks", "must be an array");
    for (std::size_t i = 0; i < list.size(); ++i) {
      world->networks.push_back(readNetwork(list[i], "networks[" + std::to_string(i) + "]"));
    }
  }
  if (root.contains("fail")) {
    const json& fail = root["fail"];
    if (!fail.is_object()) fault("fail", "must be an object");
    for (const auto& item : fail.items()) {
      std::string where = "fail." + item.key();
      if (!isOperationName(item.key())) {
        fault("fail", json(item.key()).dump() + " is not an operation's name");
      }
      world->fail[item.key()] = static_cast<ResultCode>(
          integerIn(item.value(), where, 1, std::numeric_limits<ResultCode>::max()));
    }
  }
  if (root.contains("set_profile_reason_code")) {
    world->setProfileReasonCode = static_cast<ReasonCode>(
        integerIn(root["set_profile_reason_code"], "set_profile_reason_code", 0,
                  std::numeric_limits<ReasonCode>::max()));
  }
}

// nlohmann's parse messages start with an exception tag and may quote the
// text last read, which could be part of a passphrase: keep neither.
std::string parseMessage(const std::string& what) {
  std::string message = what;
  if (message.rfind("[json.exception.", 0) == 0) {
    std::size_t close = message.find("] ");
    if (close != std::string::npos) message.erase(0, close + 2);
  }
  std::size_t lastRead = message.find("; last read:");
  if (lastRead != std::string::npos) message.erase(lastRead);
  return message;
}

}  // namespace

Network::~Network() {
  if (passphrase) wipe(*passphrase);
}

bool isOperationName(std::string_view name) {
  for (std::string_view operation : kOperations) {
    if (operation == name) return true;
  }
  return false;
}

const char* securityName(Security security) {
  switch (security) {
    case Security::kOpen:
      return "open";
    case Security::kWpaPsk:
      return "WPAPSK";
    case Security::kWpa2Psk:
      return "WPA2PSK";
  }
  return "?";
}

std::string parseWorld(std::string_view text, World* world) {
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& error) {  // also a number too big for a double
    return "is not valid JSON: " + parseMessage(error.what());
  }
  World read;
  try {
    readWorld(root, &read);
  } catch (const WorldError& error) {
    return std::string("is invalid: ") + error.what();
  }
  *world = std::move(read);
  return {};
}

bool loadWorldFile(const std::string& path, World* world, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::string("cannot be read: ") + std::strerror(errno);
      ::close(fd);
      wipe(text);
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  *error = parseWorld(text, world);
  wipe(text);
  return error->empty();
}

}  // namespace wlan::sim
