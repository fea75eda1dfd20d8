// SPDX-License-Identifier: MIT
// The networks a device sees: NetworkManager's own results while its last
// scan is at most 30 s old (as nmcli does), otherwise a scan of our own,
// awaited through LastScan's change signal.
#include <time.h>

#include <algorithm>
#include <cstdio>

#include "wlan/dbus/properties.h"
#include "wlan/dbus/signal_wait.h"
#include "wlan/networkmanager/bus_report.h"
#include "wlan/networkmanager/nm_names.h"
#include "wlan/networkmanager/nm_service.h"

namespace wlan::nm {

namespace {

constexpr std::int64_t kFreshScanMs = 30000;

// LastScan's clock, in milliseconds.
std::int64_t bootTimeMs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

ResultCode lastScan(dbus::Bus& bus, const Device& device, std::int64_t* value) {
  dbus::Value last;
  dbus::BusError error;
  const std::string step = "reading LastScan of " + device.name;
  if (!dbus::getProperty(bus, callDeadline(), kBusName, device.path.c_str(), kWireless, "LastScan",
                         &last, &error)) {
    return report(error, step);
  }
  const std::int64_t* ms = std::get_if<std::int64_t>(&last);
  if (ms == nullptr) return unreadable(step, "LastScan");
  *value = *ms;
  return kSuccess;
}

// Whether the AccessPoint object went away between listing and reading.
bool vanished(const dbus::BusError& error) {
  return error.name == "org.freedesktop.DBus.Error.UnknownObject" ||
         error.name == "org.freedesktop.DBus.Error.UnknownMethod" ||
         error.name == "org.freedesktop.DBus.Error.UnknownInterface";
}

// RequestScan's options: none, or the SSID to probe for.
int appendScanOptions(sd_bus_message* m, const std::string* ssid) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0 && ssid != nullptr) {
    r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "ssids");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "aay");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "ay");
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', ssid->data(), ssid->size());
    for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

ResultCode NmService::scan(const Device& device, const std::string* ssid,
                           const dbus::Deadline* bound, bool* declined) {
  const int boundMs = timeouts_.scanMs;
  dbus::Deadline deadline = bound != nullptr ? *bound : dbus::Deadline::afterMs(boundMs);
  const std::string step = "the scan on " + device.name;
  dbus::SignalWait wait;
  dbus::BusError error;
  // Watching starts before LastScan is read, so no change is missed.
  if (!wait.start(*bus_, kBusName, deadline, &error) ||
      !wait.watch(device.path.c_str(), kProperties, "PropertiesChanged", deadline, &error)) {
    return report(error, step);
  }
  std::int64_t before = 0;
  if (ResultCode result = lastScan(*bus_, device, &before); result != kSuccess) return result;
  dbus::Message reply;
  dbus::Message request =
      bus_->newCall(kBusName, device.path.c_str(), kWireless, "RequestScan", &error);
  if (request == nullptr) return report(error, step);
  if (appendScanOptions(request.get(), ssid) < 0) return unreadable(step, "the scan request");
  if (!permitted(request, deadline.capped(std::chrono::milliseconds(kCallMs)), &reply, &error)) {
    // Not now (scanning already, the radio off): its latest results are all there is.
    if (error.name == "org.freedesktop.NetworkManager.Device.NotAllowed") {
      std::fprintf(stderr,
                   "wifi-client: NetworkManager would not scan on %s now (%s); listing its latest "
                   "results\n",
                   device.name.c_str(), printable(error.text()).c_str());
      if (declined != nullptr) *declined = true;
      return kSuccess;
    }
    return report(error, step, kScanPermission);
  }
  // The scan's bound counts from a person's answer, not from before it.
  deadline = sinceConsent(deadline, boundMs);
  ResultCode result = kSuccess;
  dbus::SignalWait::End end = wait.run(
      deadline,
      [&](sd_bus_message* signal) -> std::optional<ResultCode> {
        const char* interface = nullptr;
        if (sd_bus_message_read(signal, "s", &interface) < 0 || interface == nullptr ||
            std::string(interface) != kWireless) {
          return std::nullopt;
        }
        dbus::Properties changed;
        if (dbus::readProperties(signal, &changed) < 0) return std::nullopt;
        const std::int64_t* now = changed.get<std::int64_t>("LastScan");
        if (now != nullptr && *now != before) return kSuccess;
        return std::nullopt;
      },
      &result, &error);
  switch (end) {
    case dbus::SignalWait::End::kDecided:
      return result;
    case dbus::SignalWait::End::kTimedOut:
      std::fprintf(stderr,
                   "wifi-client: the scan on %s brought no results within %d ms "
                   "(WLAN_SCAN_TIMEOUT_MS sets the bound)\n",
                   device.name.c_str(), boundMs);
      return kErrorTimeout;
    case dbus::SignalWait::End::kOwnerGone:
      std::fprintf(stderr,
                   "wifi-client: NetworkManager left the system bus during the scan on %s\n",
                   device.name.c_str());
      return kErrorGenFailure;
    case dbus::SignalWait::End::kFailed:
      break;
  }
  return report(error, step);
}

ResultCode NmService::accessPoints(const Device& device, std::vector<AccessPointRecord>* aps) {
  const std::string step = "the access points of " + device.name;
  dbus::Deadline deadline = callDeadline();
  dbus::BusError error;
  dbus::Message reply;
  if (!bus_->call(deadline, kBusName, device.path.c_str(), kWireless, "GetAllAccessPoints", &reply,
                  &error)) {
    return report(error, step);
  }
  dbus::Strings all;
  if (dbus::readObjectPaths(reply.get(), &all) < 0) {
    return unreadable(step, "the list of object paths");
  }

  for (const std::string& path : all) {
    dbus::Properties properties;
    if (!dbus::getAllProperties(*bus_, deadline, kBusName, path.c_str(), kAccessPoint, &properties,
                                &error)) {
      if (vanished(error)) continue;
      return report(error, step);
    }
    AccessPointRecord ap;
    if (!readAccessPoint(properties, &ap)) {
      // Once per access point, not at every listing.
      if (leftOut_.insert(path).second) {
        std::fprintf(stderr,
                     "wifi-client: leaving out access point %s: its Ssid, Strength or Mode is "
                     "missing or of another type\n",
                     printable(path).c_str());
      }
      continue;
    }
    aps->push_back(ap);
  }
  return kSuccess;
}

ResultCode NmService::getAvailableNetworkList(const Guid& iface, std::uint32_t,
                                              AvailableNetworkList** list) {
  const Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  std::int64_t last = 0;
  if (ResultCode result = lastScan(*bus_, *device, &last); result != kSuccess) return result;
  // -1: never scanned.
  std::int64_t age = bootTimeMs() - last;
  if (last < 0 || age < 0 || age > kFreshScanMs) {
    if (ResultCode result = scan(*device); result != kSuccess) return result;
  }
  std::vector<AccessPointRecord> aps;
  if (ResultCode result = accessPoints(*device, &aps); result != kSuccess) return result;
  *list = lists_.keep(availableNetworks(aps));
  return kSuccess;
}

ResultCode NmService::getNetworkBssList(const Guid& iface, const SsidRecord& ssid,
                                        std::uint32_t bssType, bool, BssList** list) {
  const Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  std::vector<AccessPointRecord> aps;
  if (ResultCode result = accessPoints(*device, &aps); result != kSuccess) return result;
  std::vector<BssEntry> entries = accessPointsOf(aps, ssid, bssType);
  const std::string text(reinterpret_cast<const char*>(ssid.ssid),
                         std::min<std::uint32_t>(ssid.length, kMaxSsidLength));
  // Missing from results that have expired meanwhile, or that a restarted
  // NetworkManager has not made yet: scans of its own (probing for the SSID,
  // which a hidden or slow network needs), each followed by a second look.
  // Two, within the one bound: the first may end a scan NetworkManager had
  // begun before the network was on the air again.
  const dbus::Deadline bound = dbus::Deadline::afterMs(timeouts_.scanMs);
  bool declined = false;
  for (int tries = 0; entries.empty() && tries < 2 && !declined; ++tries) {
    if (ResultCode result = scan(*device, &text, &bound, &declined); result != kSuccess) {
      return result;
    }
    aps.clear();
    if (ResultCode result = accessPoints(*device, &aps); result != kSuccess) return result;
    entries = accessPointsOf(aps, ssid, bssType);
  }
  if (entries.empty()) {
    std::fprintf(stderr,
                 "wifi-client: no access point of \"%s\" is in NetworkManager's latest scan on "
                 "%s\n",
                 printable(text).c_str(), device->name.c_str());
    return kErrorNotFound;
  }
  *list = lists_.keep(std::move(entries));
  return kSuccess;
}

}  // namespace wlan::nm
