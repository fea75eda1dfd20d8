// SPDX-License-Identifier: MIT
// Station.Scan, and the wait for iwd's Scanning property to turn false again,
// woken by its PropertiesChanged signals.
#include <cstdio>
#include <cstring>

#include "wlan/dbus/properties.h"
#include "wlan/dbus/signal_wait.h"
#include "wlan/iwd/iwd_service.h"

namespace wlan::iwd {

namespace {

// PropertiesChanged(s interface, a{sv} changed, as invalidated): the end of
// a scan is Station's Scanning changed to false.
std::optional<ResultCode> scanEnded(sd_bus_message* signal) {
  const char* interface = nullptr;
  dbus::Properties changed;
  if (sd_bus_message_read_basic(signal, 's', &interface) <= 0 ||
      std::strcmp(interface, kStationInterface) != 0 ||
      dbus::readProperties(signal, &changed) < 0) {
    return std::nullopt;
  }
  const bool* scanning = changed.get<bool>("Scanning");
  if (scanning != nullptr && !*scanning) return kSuccess;
  return std::nullopt;
}

}  // namespace

ResultCode IwdService::scan(const Device& device) {
  const char* name = device.object.name.c_str();
  auto deadline = dbus::Deadline::afterMs(settings_.timeouts.scanMs);
  dbus::SignalWait wait;
  dbus::BusError error;
  // Watched before the request, so that no signal is missed.
  if (!wait.start(*bus_, kIwdName, deadline, &error) ||
      !wait.watch(device.object.path.c_str(), kPropertiesInterface, "PropertiesChanged", deadline,
                  &error)) {
    return failed(device, "watching the scan", error);
  }
  dbus::Message reply;
  if (!request(device.object.path, kStationInterface, "Scan", &reply, &error)) {
    // Busy: a scan of iwd's own is under way; its end is as good as ours.
    if (error.name != "net.connman.iwd.Busy") return failed(device, "Scan", error);
    dbus::Value scanning;
    if (!dbus::getProperty(*bus_, deadline, kIwdName, device.object.path.c_str(), kStationInterface,
                           "Scanning", &scanning, &error)) {
      return failed(device, "reading Scanning", error);
    }
    // Busy with something else (joining): there is no scan to wait for.
    if (const bool* flag = std::get_if<bool>(&scanning); flag != nullptr && !*flag) {
      return kSuccess;
    }
  }
  ResultCode result = kSuccess;
  switch (wait.run(deadline, scanEnded, &result, &error)) {
    case dbus::SignalWait::End::kDecided:
      return result;
    case dbus::SignalWait::End::kTimedOut:
      std::fprintf(stderr,
                   "wifi-client: the scan on %s did not end within %d ms (WLAN_SCAN_TIMEOUT_MS "
                   "sets the bound)\n",
                   name, settings_.timeouts.scanMs);
      return kErrorTimeout;
    case dbus::SignalWait::End::kOwnerGone:
      std::fprintf(stderr, "wifi-client: iwd left the system bus during the scan on %s\n", name);
      return kErrorServiceNotActive;
    case dbus::SignalWait::End::kFailed:
      break;
  }
  return failed(device, "waiting for the scan", error);
}

}  // namespace wlan::iwd
