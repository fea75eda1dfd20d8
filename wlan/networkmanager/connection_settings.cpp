// SPDX-License-Identifier: MIT
#include "wlan/networkmanager/connection_settings.h"

#include <systemd/sd-bus.h>

#include <cerrno>

namespace wlan::nm {

namespace {

// One section of the dict: its entries are appended by `entries`.
template <class Entries>
int appendSection(sd_bus_message* m, const char* name, Entries entries) {
  int r = sd_bus_message_open_container(m, 'e', "sa{sv}");
  if (r >= 0) r = sd_bus_message_append(m, "s", name);
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = entries();
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int appendText(sd_bus_message* m, const char* key, const std::string& value) {
  return sd_bus_message_append(m, "{sv}", key, "s", value.c_str());
}

int appendFlag(sd_bus_message* m, const char* key, bool value) {
  return sd_bus_message_append(m, "{sv}", key, "b", static_cast<int>(value));
}

int appendOneWord(sd_bus_message* m, const char* key, const char* word) {
  return sd_bus_message_append(m, "{sv}", key, "as", 1, word);
}

int appendBytes(sd_bus_message* m, const char* key, const std::string& bytes) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "ay");
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

int appendConnection(sd_bus_message* m, const Profile& profile, const std::string& psk,
                     const std::string& interfaceName, const std::string& uuid) {
  int r = sd_bus_message_open_container(m, 'a', "{sa{sv}}");
  if (r >= 0) {
    r = appendSection(m, "connection", [&] {
      int s = appendText(m, "id", profile.name);
      if (s >= 0) s = appendText(m, "type", "802-11-wireless");
      if (s >= 0 && !uuid.empty()) s = appendText(m, "uuid", uuid);
      if (s >= 0) s = appendText(m, "interface-name", interfaceName);
      if (s >= 0) s = appendFlag(m, "autoconnect", profile.autoConnect);
      return s;
    });
  }
  if (r >= 0) {
    r = appendSection(m, "802-11-wireless", [&] {
      int s = appendBytes(m, "ssid", profile.ssid);
      if (s >= 0) s = appendText(m, "mode", "infrastructure");
      if (s >= 0) s = appendFlag(m, "hidden", profile.nonBroadcast);
      return s;
    });
  }
  if (r >= 0) r = appendSection(m, "ipv4", [&] { return appendText(m, "method", "auto"); });
  if (r >= 0) r = appendSection(m, "ipv6", [&] { return appendText(m, "method", "auto"); });
  // The key last: sd-bus grows a message's buffer by moving it (to twice the
  // size) and erases only the last one, so nothing may come after the key.
  if (r >= 0) {
    r = appendSection(m, "802-11-wireless-security", [&] {
      int s = appendText(m, "key-mgmt", "wpa-psk");
      if (s >= 0) s = appendOneWord(m, "proto", profile.authentication == "WPAPSK" ? "wpa" : "rsn");
      if (s >= 0) s = appendOneWord(m, "pairwise", "ccmp");
      // 64 hex digits are the key itself, which NetworkManager takes as is.
      if (s >= 0) s = appendText(m, "psk", psk);
      return s;
    });
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int readConnection(sd_bus_message* m, ConnectionSections* sections) {
  int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  for (;;) {
    r = sd_bus_message_enter_container(m, 'e', "sa{sv}");
    if (r < 0) return r;
    if (r == 0) break;
    const char* name = nullptr;
    if ((r = sd_bus_message_read_basic(m, 's', &name)) <= 0) return r < 0 ? r : -EBADMSG;
    if ((r = dbus::readProperties(m, &(*sections)[name])) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  return sd_bus_message_exit_container(m);
}

}  // namespace wlan::nm
