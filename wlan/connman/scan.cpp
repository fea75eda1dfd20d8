// SPDX-License-Identifier: MIT
// Technology.Scan: ConnMan answers it once the scan is done, so the wait
// is the call's, bounded by WLAN_SCAN_TIMEOUT_MS.
#include <cstdio>

#include "wlan/connman/connman_service.h"

namespace wlan::connman {

ResultCode ConnmanService::scan(const Device& device) {
  dbus::Message reply;
  dbus::BusError error;
  if (bus_->call(dbus::Deadline::afterMs(settings_.timeouts.scanMs), kConnmanName,
                 technologyPath_.c_str(), kTechnologyInterface, "Scan", &reply, &error)) {
    return kSuccess;
  }
  // The bus says "no reply" also when ConnMan left it without answering.
  std::string owner;
  dbus::BusError ownerError;
  if (error.timedOut() &&
      (!bus_->ownerOf(kConnmanName, dbus::Deadline::afterMs(kRequestMs), &owner, &ownerError) ||
       owner != bus_->pinnedOwner(kConnmanName))) {
    error = dbus::BusError::restartedService(kConnmanName);
    error.ownerReplaced = !owner.empty();
  }
  if (error.timedOut()) {
    std::fprintf(stderr,
                 "wifi-client: the scan on %s did not end within %d ms (WLAN_SCAN_TIMEOUT_MS "
                 "sets the bound)\n",
                 device.name.c_str(), settings_.timeouts.scanMs);
    return kErrorTimeout;
  }
  // A scan of ConnMan's own under way: what it has found is as good as ours.
  if (error.name == "net.connman.Error.InProgress") return kSuccess;
  if (error.serviceGone() && !error.restarted()) {
    std::fprintf(stderr, "wifi-client: ConnMan left the system bus during the scan on %s\n",
                 device.name.c_str());
    return kErrorServiceNotActive;
  }
  return failed(device, "Scan", error);
}

}  // namespace wlan::connman
