// SPDX-License-Identifier: MIT
#include "wlan/connman/service_records.h"

#include <cerrno>

#include "wlan/dbus/properties.h"
#include "wlan/shared/text.h"

namespace wlan::connman {

namespace {

// Turns ConnMan's replies into plain records by walking the D-Bus message in place.
// readTechnologies and readWifiServices each pass a callback to readObjects, which opens the outer
// array and has readEntry collect one object's path and properties at a time. The message's read
// position is the state they share, so a container entered has to be left before reading goes on.
// For services, the path's last element also goes through parseWifiIdentifier, which decodes the
// SSID with the hex helper here.
std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hexDigitValue(hex[i]);
    int low = hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits make one byte: "4a" is 4 * 16 + 10 = 74, the letter J.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// Reads one (oa{sv}) entry; `nested` is the a{sv} property read into
// *inner (ConnMan's Ethernet), the others go into *properties.
int readEntry(sd_bus_message* m, std::string* path, dbus::Properties* properties,
              const char* nested, dbus::Properties* inner) {
  const char* object = nullptr;
  int r = sd_bus_message_read_basic(m, 'o', &object);
  // Zero means there was nothing to read; it becomes an error because the caller takes only
  // negative results for failure.
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  *path = object;
  if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) <= 0) return r < 0 ? r : -EBADMSG;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    if ((r = sd_bus_message_read_basic(m, 's', &name)) <= 0) return r < 0 ? r : -EBADMSG;
    // If the variant cannot be entered as a{sv}, the property falls through to the generic read
    // below.
    if (nested != nullptr && std::string_view(name) == nested &&
        sd_bus_message_enter_container(m, 'v', "a{sv}") > 0) {
      if ((r = dbus::readProperties(m, inner)) < 0) return r;
      // Leaves the variant; the exit after the branches leaves the dictionary entry.
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    } else {
      dbus::Value value;
      if ((r = dbus::readValue(m, &value)) < 0) return r;
      properties->set(name, std::move(value));
    }
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// Calls `each` for every (oa{sv}) of the a(oa{sv}) at the read position.
template <class Each>
bool readObjects(sd_bus_message* m, const char* nested, Each each) {
  if (sd_bus_message_enter_container(m, 'a', "(oa{sv})") <= 0) return false;
  int r = 0;
  while ((r = sd_bus_message_enter_container(m, 'r', "oa{sv}")) > 0) {
    std::string path;
    dbus::Properties properties;
    dbus::Properties inner;
    // A failure here can come after earlier entries were already handed to the callback, so the
    // caller's vector may hold some records although the result is false.
    if (readEntry(m, &path, &properties, nested, &inner) < 0 ||
        sd_bus_message_exit_container(m) < 0) {
      return false;
    }
    each(std::move(path), properties, inner);
  }
  // The loop ends with zero at the end of the array, so an empty array is a success with no
  // callbacks.
  return r >= 0 && sd_bus_message_exit_container(m) >= 0;
}

std::string textOf(const dbus::Properties& properties, const char* name) {
  const std::string* text = properties.get<std::string>(name);
  return text != nullptr ? *text : std::string();
}

}  // namespace

// For example, "wifi_0123456789ab_4a6f_managed_psk" splits into four parts and gives the SSID
// "Jo", mode "managed" and security "psk".
std::optional<WifiIdentifier> parseWifiIdentifier(std::string_view identifier) {
  constexpr std::string_view kWifi = "wifi_";
  if (!identifier.starts_with(kWifi)) return std::nullopt;
  std::string_view rest = identifier.substr(kWifi.size());
  std::vector<std::string_view> parts;
  // Adjacent underscores yield an empty part instead of being merged, so each part keeps its
  // position for the checks below.
  for (std::size_t at = 0;;) {
    std::size_t end = rest.find('_', at);
    parts.push_back(rest.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // The address is decoded only to prove that it is hex; the record keeps its text. A further
  // underscore makes a fifth part and is refused.
  if (parts.size() != 4 || parts[0].size() != 12 || !fromHex(parts[0]) || parts[2].empty() ||
      parts[3].empty()) {
    return std::nullopt;
  }
  WifiIdentifier id;
  id.address = std::string(parts[0]);
  id.mode = std::string(parts[2]);
  id.security = std::string(parts[3]);
  // Cannot clash with a real SSID, since "h" is no hex digit.
  if (parts[1] == "hidden") {
    id.hidden = true;
  } else if (std::optional<std::string> ssid = fromHex(parts[1]); ssid && ssid->size() <= 32) {
    // The limit of 32 counts decoded bytes, so up to 64 hex digits pass. An empty SSID part fails
    // in fromHex and refuses the whole identifier.
    id.ssid = std::move(*ssid);
  } else {
    return std::nullopt;
  }
  return id;
}

bool readTechnologies(sd_bus_message* reply, std::vector<TechnologyRecord>* technologies) {
  return readObjects(
      reply, nullptr,
      [&](std::string path, const dbus::Properties& properties, const dbus::Properties&) {
        const bool* powered = properties.get<bool>("Powered");
        technologies->push_back(
            {std::move(path), textOf(properties, "Type"), powered != nullptr && *powered});
      });
}

bool readWifiServices(sd_bus_message* reply, std::vector<ServiceRecord>* services) {
  return readObjects(
      reply, "Ethernet",
      [&](std::string path, const dbus::Properties& properties, const dbus::Properties& ethernet) {
        // Returning from the callback skips this entry alone; the reading goes on.
        if (!std::string_view(path).starts_with(kServicePathPrefix) ||
            textOf(properties, "Type") != "wifi") {
          return;
        }
        std::optional<WifiIdentifier> id =
            parseWifiIdentifier(std::string_view(path).substr(kServicePathPrefix.size()));
        if (!id) return;
        ServiceRecord record;
        // The identifier's parts were copied into strings of their own, so nothing still points
        // into path when it is moved.
        record.path = std::move(path);
        record.id = std::move(*id);
        record.name = textOf(properties, "Name");
        record.interface = textOf(ethernet, "Interface");
        record.state = textOf(properties, "State");
        record.error = textOf(properties, "Error");
        const std::uint8_t* strength = properties.get<std::uint8_t>("Strength");
        record.strength = strength != nullptr ? *strength : 0;
        const bool* favorite = properties.get<bool>("Favorite");
        record.favorite = favorite != nullptr && *favorite;
        services->push_back(std::move(record));
      });
}

// An exact match: other text, an empty state included, counts as inactive.
bool isActiveState(std::string_view state) {
  return state == "association" || state == "configuration" || state == "ready" ||
         state == "online";
}

}  // namespace wlan::connman
