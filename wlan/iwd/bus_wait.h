// Waiting on the bus for an event, bounded: the messages that come in are
// dispatched (to signal matches, an exported Agent, pending replies) until
// `done` says so or the time is up.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>

namespace wlan::iwd {

enum class WaitEnd { kDone, kTimedOut, kBusFailed };

WaitEnd waitOnBus(sd_bus* bus, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& done);

// Watches iwd's name on the bus: *gone turns true when its owner leaves.
int watchIwdLeaving(sd_bus* bus, sd_bus_slot** slot, bool* gone);

}  // namespace wlan::iwd
