// SPDX-License-Identifier: MIT
// A bounded wait for what one service signals: matches are added before the
// request whose outcome they are to see, then the bus is processed and
// waited on (sd_bus_wait with the time left) until a decision is reached,
// the deadline passes or the service leaves the bus. Never a polling loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wlan/dbus/bus.h"

namespace wlan::dbus {

class SignalWait {
 public:
  SignalWait() = default;
  // Its matches are retired to the bus (removed with the next request), so
  // that ending a wait sends nothing before its outcome is reported.
  ~SignalWait();
  SignalWait(const SignalWait&) = delete;
  SignalWait& operator=(const SignalWait&) = delete;

  // What a signal means: a result ends the wait, nullopt waits on.
  using Decide = std::function<std::optional<ResultCode>(sd_bus_message* signal)>;

  enum class End {
    kDecided,    // *result holds the decision
    kTimedOut,   // the deadline passed
    kOwnerGone,  // the service left the bus (or the bus went away)
    kFailed,     // a bus failure, *error says which
  };

  // Watches `service` (a well-known name): its current owner is the only
  // sender heard, and its leaving ends the wait. Waits out `deadline` for
  // the bus to answer; false with *error when the service is not on the bus
  // (serviceGone()), has another owner than the one the operation began with
  // (restarted(), Bus::beginOperation) or the bus failed.
  bool start(Bus& bus, const char* service, const Deadline& deadline, BusError* error);

  // Adds a signal to decide on; `path`, `interface` or `member` null for any.
  bool watch(const char* path, const char* interface, const char* member, const Deadline& deadline,
             BusError* error);

  // Decides on each signal that has arrived (since start) and that arrives
  // until `deadline`.
  End run(const Deadline& deadline, const Decide& decide, ResultCode* result, BusError* error);

  // Ends a running wait with `result`, from a callback that run() dispatches
  // (a reply to an asynchronous call, say), as a signal's decision would.
  void settle(ResultCode result) { settled_ = result; }

  const std::string& owner() const { return owner_; }

 private:
  static int onSignal(sd_bus_message* signal, void* self, sd_bus_error*);
  static int onOwnerChange(sd_bus_message* signal, void* self, sd_bus_error*);

  Bus* bus_ = nullptr;
  std::string service_;
  std::string owner_;
  std::vector<Slot> slots_;
  const Decide* decide_ = nullptr;
  std::vector<Message> early_;  // signals that came before run()
  std::optional<ResultCode> decision_;
  std::optional<ResultCode> settled_;
  bool ownerGone_ = false;
};

}  // namespace wlan::dbus
