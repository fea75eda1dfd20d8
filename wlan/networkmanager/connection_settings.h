// SPDX-License-Identifier: MIT
// The connection NetworkManager stores for a profile: the settings dict
// (a{sa{sv}}) of AddConnection and Update, and reading one back.
#pragma once

#include <map>
#include <string>

#include "wlan/dbus/properties.h"
#include "wlan/profile.h"

namespace wlan::nm {

// Appends the connection for `profile` on interface `interfaceName`, keyed
// with `psk` (the derived key, never the passphrase). `uuid` keeps an older
// connection's identity when it is replaced; empty lets NetworkManager make
// one. A negative errno when sd-bus fails.
int appendConnection(sd_bus_message* message, const Profile& profile, const std::string& psk,
                     const std::string& interfaceName, const std::string& uuid);

// A settings dict (GetSettings) by section name.
using ConnectionSections = std::map<std::string, dbus::Properties>;
int readConnection(sd_bus_message* message, ConnectionSections* sections);

}  // namespace wlan::nm
