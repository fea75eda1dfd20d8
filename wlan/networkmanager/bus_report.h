// SPDX-License-Identifier: MIT
// Failed calls to NetworkManager explained in one line on standard error.
#pragma once

#include <string>
#include <string_view>

#include "wlan/dbus/bus_error.h"
#include "wlan/dbus/deadline.h"
#include "wlan/shared/text.h"

namespace wlan::nm {

// Every call NetworkManager should answer at once waits this long at most.
inline constexpr int kCallMs = 10000;
inline dbus::Deadline callDeadline() { return dbus::Deadline::afterMs(kCallMs); }

// Polkit actions, named in the line when NetworkManager refuses a step.
inline constexpr char kScanPermission[] = "org.freedesktop.NetworkManager.wifi.scan";
inline constexpr char kModifyPermission[] = "org.freedesktop.NetworkManager.settings.modify.system";
inline constexpr char kControlPermission[] = "org.freedesktop.NetworkManager.network-control";

// One line about `error` during `step` ("the scan on wlan0"); `permission`
// is the polkit action the step needs (null when it needs none). Returns the
// error's result code.
ResultCode report(const dbus::BusError& error, const std::string& step,
                  const char* permission = nullptr);

// One line: NetworkManager's answer to `step` lacks `what` or has it in
// another type. Returns kErrorGenFailure.
ResultCode unreadable(const std::string& step, const std::string& what);

}  // namespace wlan::nm
