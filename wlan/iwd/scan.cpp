// Station.Scan, and the wait for iwd's Scanning property to turn false again,
// woken by its PropertiesChanged signals.
#include <cstdio>
#include <cstring>

#include "wlan/iwd/bus_wait.h"
#include "wlan/iwd/iwd_service.h"

namespace wlan::iwd {

namespace {

struct ScanWatch {
  bool ended = false;
  bool gone = false;
};

// PropertiesChanged(s interface, a{sv} changed, as invalidated): the end of
// a scan is Station's Scanning changed to false.
int onPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* watch = static_cast<ScanWatch*>(userdata);
  const char* interface = nullptr;
  if (sd_bus_message_read_basic(m, 's', &interface) <= 0 ||
      std::strcmp(interface, kStationInterface) != 0 ||
      sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) {
    return 0;
  }
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    int scanning = 1;
    if (sd_bus_message_read_basic(m, 's', &key) <= 0) return 0;
    if (std::strcmp(key, "Scanning") == 0 && sd_bus_message_enter_container(m, 'v', "b") > 0) {
      if (sd_bus_message_read_basic(m, 'b', &scanning) > 0 && scanning == 0) watch->ended = true;
      sd_bus_message_exit_container(m);
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return 0;
    }
    if (sd_bus_message_exit_container(m) < 0) return 0;
  }
  return 0;
}

}  // namespace

ResultCode IwdService::scan(const Device& device) {
  const char* name = device.object.name.c_str();
  ScanWatch watch;
  sd_bus_slot* raw = nullptr;
  // Both watches stand before the request, so that no signal is missed.
  int r = sd_bus_match_signal(bus_.get(), &raw, owner_.c_str(), device.object.path.c_str(),
                              "org.freedesktop.DBus.Properties", "PropertiesChanged",
                              onPropertiesChanged, &watch);
  SlotPtr properties(raw);
  raw = nullptr;
  if (r >= 0) r = watchIwdLeaving(bus_.get(), &raw, &watch.gone);
  SlotPtr owner(raw);
  if (r < 0) {
    std::fprintf(stderr, "wifi-client: cannot watch iwd's scan on %s (%s)\n", name,
                 std::strerror(-r));
    return kErrorGenFailure;
  }
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.timeouts.scanMs);

  MessagePtr reply;
  CallFailure failure;
  if (callIwd(bus_.get(), device.object.path, kStationInterface, "Scan", nullptr, &reply,
              &failure) < 0) {
    // Busy: a scan of iwd's own is under way; its end is as good as ours.
    if (failure.name != "net.connman.iwd.Busy") return failed(&device, "Scan", failure);
    bool scanning = true;
    if (getBoolProperty(bus_.get(), device.object.path, kStationInterface, "Scanning", &scanning,
                        &failure) < 0) {
      return failed(&device, "reading Scanning", failure);
    }
    // Busy with something else (a join): there is no scan to wait for.
    if (!scanning) return kSuccess;
  }
  switch (waitOnBus(bus_.get(), deadline, [&] { return watch.ended || watch.gone; })) {
    case WaitEnd::kDone:
      if (!watch.ended) {
        std::fprintf(stderr, "wifi-client: iwd left the system bus during the scan on %s\n", name);
        return kErrorServiceNotActive;
      }
      return kSuccess;
    case WaitEnd::kTimedOut:
      std::fprintf(stderr,
                   "wifi-client: the scan on %s did not end within %d ms (WLAN_SCAN_TIMEOUT_MS "
                   "sets the bound)\n",
                   name, settings_.timeouts.scanMs);
      return kErrorTimeout;
    case WaitEnd::kBusFailed:
      break;
  }
  std::fprintf(stderr, "wifi-client: the system bus failed during the scan on %s\n", name);
  return kErrorGenFailure;
}

}  // namespace wlan::iwd
