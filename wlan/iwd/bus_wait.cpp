#include "wlan/iwd/bus_wait.h"

#include "wlan/iwd/bus.h"

namespace wlan::iwd {

WaitEnd waitOnBus(sd_bus* bus, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& done) {
  for (;;) {
    if (done()) return WaitEnd::kDone;
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return WaitEnd::kBusFailed;
    if (r > 0) continue;  // more may be queued
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return done() ? WaitEnd::kDone : WaitEnd::kTimedOut;
    if (sd_bus_wait(bus, static_cast<std::uint64_t>(left.count())) < 0) {
      return WaitEnd::kBusFailed;
    }
  }
}

namespace {

int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) > 0 &&
      (newOwner == nullptr || *newOwner == '\0')) {
    *static_cast<bool*>(userdata) = true;
  }
  return 0;
}

}  // namespace

int watchIwdLeaving(sd_bus* bus, sd_bus_slot** slot, bool* gone) {
  return sd_bus_add_match(bus, slot,
                          "type='signal',sender='org.freedesktop.DBus',"
                          "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                          "arg0='net.connman.iwd'",
                          onOwnerChanged, gone);
}

}  // namespace wlan::iwd
