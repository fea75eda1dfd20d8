// SPDX-License-Identifier: MIT
#include "wlan/networkmanager/bus_report.h"

#include <cstdio>
#include <cstring>

#include "wlan/dbus/polkit_agent.h"

namespace wlan::nm {

namespace {

// As Debian's NetworkManager policy grants them.
const char* whoHas(const char* permission) {
  if (std::strcmp(permission, kModifyPermission) == 0) {
    return "root has, and members of the netdev or sudo group in a local session";
  }
  return "root has, and users of a local session";
}

}  // namespace

ResultCode report(const dbus::BusError& error, const std::string& step, const char* permission) {
  const std::string why = printable(error.text());
  const char* s = step.c_str();
  if (error.restarted()) {
    std::fprintf(stderr,
                 "wifi-client: NetworkManager was restarted during %s; nothing more was asked of "
                 "the new one, whose objects are others\n",
                 s);
  } else if (error.accessDenied()) {
    if (error.name == "org.freedesktop.DBus.Error.AccessDenied" || permission == nullptr) {
      std::fprintf(stderr,
                   "wifi-client: the system bus refused %s (%s); the bus policy lets root and "
                   "members of the netdev group talk to NetworkManager\n",
                   s, why.c_str());
    } else {
      // At a terminal the program asks for polkit's consent itself.
      std::fprintf(stderr,
                   "wifi-client: NetworkManager refused %s: not authorized (%s); it needs the "
                   "polkit permission %s, which %s%s\n",
                   s, why.c_str(), permission, whoHas(permission),
                   dbus::PolkitAgent::personPresent() ? "" : "; run it at a terminal or as root");
    }
  } else if (error.serviceGone()) {
    std::fprintf(stderr, "wifi-client: NetworkManager is not on the system bus for %s (%s)\n", s,
                 why.c_str());
  } else if (error.timedOut()) {
    std::fprintf(stderr, "wifi-client: NetworkManager did not answer %s in time (%s)\n", s,
                 why.c_str());
  } else {
    std::fprintf(stderr, "wifi-client: NetworkManager failed %s (%s)\n", s, why.c_str());
  }
  return error.result();
}

ResultCode unreadable(const std::string& step, const std::string& what) {
  std::fprintf(stderr,
               "wifi-client: NetworkManager's answer to %s makes no sense: %s is missing or of "
               "another type\n",
               step.c_str(), what.c_str());
  return kErrorGenFailure;
}

}  // namespace wlan::nm
