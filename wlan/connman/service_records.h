// SPDX-License-Identifier: MIT
// ConnMan's answers read into plain records: its technologies and services
// (GetTechnologies and GetServices, both a(oa{sv})), and what a Wi-Fi
// service's identifier says. ConnMan names a Wi-Fi service
// "wifi_<device address>_<SSID in hex>_<mode>_<security>" ("hidden" for
// the SSID of a network that does not broadcast it): one service per SSID
// and security on a device, whatever the number of its access points.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wlan::connman {

struct TechnologyRecord {
  std::string path;
  std::string type;  // "wifi", "ethernet", ...
  bool powered = false;
};

// What a Wi-Fi service's identifier holds.
struct WifiIdentifier {
  std::string address;  // the device's, 12 lower-case hex digits
  std::string ssid;     // exact bytes; empty for a hidden network
  bool hidden = false;
  std::string mode;      // "managed", "adhoc"
  std::string security;  // "psk", "none", "wep", "ieee8021x", ...
};

struct ServiceRecord {
  std::string path;
  WifiIdentifier id;          // from the path's last element
  std::string name;           // Name (the SSID as text)
  std::string interface;      // Ethernet.Interface: the device's name
  std::string state;          // idle, association, configuration, ready, online, ...
  std::string error;          // Error: invalid-key, connect-failed, ...
  std::uint8_t strength = 0;  // Strength, 0 to 100
  bool favorite = false;
};

// The identifier of a Wi-Fi service; nullopt for any other.
std::optional<WifiIdentifier> parseWifiIdentifier(std::string_view identifier);

// The services' object path prefix and identifier: "/net/connman/service/<id>".
inline constexpr std::string_view kServicePathPrefix = "/net/connman/service/";

// GetTechnologies' a(oa{sv}); false when the reply has another form.
bool readTechnologies(sd_bus_message* reply, std::vector<TechnologyRecord>* technologies);

// GetServices' a(oa{sv}), the Wi-Fi services alone, in ConnMan's order;
// false when the reply has another form.
bool readWifiServices(sd_bus_message* reply, std::vector<ServiceRecord>* services);

// A service's state while it is joined or being joined.
bool isActiveState(std::string_view state);

}  // namespace wlan::connman
