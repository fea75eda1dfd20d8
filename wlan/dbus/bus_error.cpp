// SPDX-License-Identifier: MIT
#include "wlan/dbus/bus_error.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "wlan/shared/text.h"

namespace wlan::dbus {

namespace {

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

BusError BusError::from(const sd_bus_error* error, int r) {
  BusError failure;
  failure.error = r < 0 ? -r : EIO;
  if (error != nullptr && sd_bus_error_is_set(error)) {
    failure.name = error->name;
    if (error->message != nullptr) failure.message = error->message;
    int mapped = sd_bus_error_get_errno(error);
    if (mapped > 0) failure.error = mapped;
  }
  if (failure.message.empty()) failure.message = std::strerror(failure.error);
  return failure;
}

BusError BusError::fromErrno(int r) { return from(nullptr, r); }

BusError BusError::unreadable(std::string what) {
  BusError failure;
  failure.error = EBADMSG;
  failure.message = std::move(what);
  return failure;
}

BusError BusError::restartedService(const std::string& service) {
  BusError failure;
  failure.name = SD_BUS_ERROR_NAME_HAS_NO_OWNER;
  failure.message = "the owner of " + service + " when the operation began has left the bus";
  failure.error = ENXIO;
  failure.ownerReplaced = true;
  return failure;
}

bool BusError::accessDenied() const {
  // NetworkManager and others say PermissionDenied or NotAuthorized in their
  // own namespace when polkit refuses.
  if (name == SD_BUS_ERROR_ACCESS_DENIED ||
      name == SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED ||
      endsWith(name, ".PermissionDenied") || endsWith(name, ".NotAuthorized")) {
    return true;
  }
  return name.empty() && (error == EACCES || error == EPERM);
}

bool BusError::serviceGone() const {
  if (ownerReplaced) return true;
  if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER ||
      name == SD_BUS_ERROR_DISCONNECTED || name == SD_BUS_ERROR_NO_SERVER) {
    return true;
  }
  return name.empty() && (error == ENOENT || error == ECONNREFUSED || error == ENOTCONN ||
                          error == ECONNRESET || error == EPIPE || error == ESHUTDOWN);
}

bool BusError::timedOut() const {
  if (name == SD_BUS_ERROR_NO_REPLY || name == SD_BUS_ERROR_TIMEOUT) return true;
  return name.empty() && error == ETIMEDOUT;
}

ResultCode BusError::result() const {
  if (ownerReplaced) return kErrorServiceNotActive;
  if (accessDenied()) return kErrorAccessDenied;
  if (serviceGone()) return kErrorServiceNotActive;
  if (timedOut()) return kErrorTimeout;
  return kErrorGenFailure;
}

std::string BusError::text() const {
  if (name.empty()) return message;
  return message.empty() ? name : message + " (" + name + ")";
}

ResultCode reportFailure(const char* service, const char* step, const std::string& interface,
                         const BusError& error, const char* policy) {
  const char* name = interface.c_str();
  if (error.restarted()) {
    std::fprintf(stderr,
                 "wifi-client: %s was restarted during %s on %s; nothing more was asked of the "
                 "new one\n",
                 service, step, name);
  } else if (error.accessDenied()) {
    std::fprintf(stderr, "wifi-client: the system bus refused %s on %s: %s\n", step, name, policy);
  } else if (error.serviceGone()) {
    std::fprintf(stderr, "wifi-client: %s left the system bus (%s on %s)\n", service, step, name);
  } else if (error.timedOut()) {
    std::fprintf(stderr, "wifi-client: %s did not answer %s on %s in time\n", service, step, name);
  } else if (error.name.empty()) {
    std::fprintf(stderr, "wifi-client: %s's answer to %s on %s makes no sense: %s\n", service, step,
                 name, printable(error.text()).c_str());
  } else {
    std::fprintf(stderr, "wifi-client: %s refused %s on %s: %s\n", service, step, name,
                 printable(error.text()).c_str());
  }
  return error.result();
}

}  // namespace wlan::dbus
