// SPDX-License-Identifier: MIT
// Why a bus operation failed, and what that means as a result code: the bus
// or the service missing (or restarted since the operation began) is 1062,
// a refusal by the bus policy or by polkit is 5, a service that did not
// answer in time is 1460, anything else 31.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

#include "wlan/wlanapi.h"

namespace wlan::dbus {

struct BusError {
  std::string name;     // the D-Bus error name; empty for a local failure
  std::string message;  // the service's or sd-bus's explanation
  int error = 0;        // a positive errno
  // The call was meant for the owner of a name that an operation began with
  // (Bus::beginOperation), which has left the bus since while another owns
  // the name now: the service was restarted.
  bool ownerReplaced = false;

  // From a failed sd-bus call: `error` its (possibly unset) error, `r` its
  // negative return value.
  static BusError from(const sd_bus_error* error, int r);
  // A local failure: `r` a negative errno.
  static BusError fromErrno(int r);
  // A reply the caller could not use (wrong signature, missing value).
  static BusError unreadable(std::string what);
  // `service` has another owner than the one an operation began with.
  static BusError restartedService(const std::string& service);

  bool accessDenied() const;  // the bus policy or polkit said no
  bool serviceGone() const;   // no bus, or the name has no owner (any more)
  // The service was restarted since the operation began; serviceGone() too.
  bool restarted() const { return ownerReplaced; }
  bool timedOut() const;
  ResultCode result() const;
  // The explanation for a line on standard error.
  std::string text() const;
};

// One line on standard error for a request to `service` ("iwd") that failed
// during `step` on `interface`; `policy` says whom the bus policy lets in
// ("only root and members of the group netdev may use iwd"). Returns the
// error's result code.
ResultCode reportFailure(const char* service, const char* step, const std::string& interface,
                         const BusError& error, const char* policy);

}  // namespace wlan::dbus
