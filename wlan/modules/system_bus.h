// SPDX-License-Identifier: MIT
// Whether a system bus may be there, found without loading sd-bus: so that
// a system without one never maps the D-Bus services' libraries.
#pragma once

namespace wlan::modules {

// `address` is DBUS_SYSTEM_BUS_ADDRESS (null when unset, which means the
// usual socket). False only when every address in it is a unix:path= whose
// socket does not exist; anything this cannot check (an abstract socket,
// TCP, an address it cannot read) is left to sd-bus to try.
bool systemBusMayBeThere(const char* address);

}  // namespace wlan::modules
