// SPDX-License-Identifier: MIT
// Which supplicant serves a control socket, found out without asking it
// anything: a supplicant restarted (an upgrade, systemctl restart) binds a
// new file at the same path, and a killed one leaves its file with nobody
// bound to it. A request meant for one supplicant must never reach its
// successor, so what was left for one is checked against this first.
#pragma once

#include <string>

namespace wlan::wpa {

// The socket file at `path`, 0 when there is none.
unsigned long fileOf(const std::string& path);

enum class Served { kAsBefore, kGone, kRestarted };

// Who serves the socket file `path`, which was file `file` (fileOf) when
// connected to.
Served servedAt(const std::string& path, unsigned long file);

}  // namespace wlan::wpa
