// SPDX-License-Identifier: MIT
// The program's own polkit authentication agent, for its own process only.
// A service on the system bus that asks polkit before it acts (NetworkManager)
// is refused for a user without a local session, unless an agent answers for
// the caller: polkit then asks the agent to authenticate a person, and grants
// the action when that person's password was right. This agent asks on the
// controlling terminal (never standard output, which is the dialogue's) with
// the echo off, and lets polkit's own setuid helper (polkit-agent-helper-1)
// check the password through PAM; the helper tells polkit the outcome itself.
// The password is handed to the helper's standard input alone, and wiped.
//
// polkit asks while the refused call is under way: the caller must keep the
// bus dispatched until the reply (Bus::callServing), with its bound counted
// from the end of the authentication (since()), so that no time passes
// against the service while a person types.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <string>

#include "wlan/dbus/bus.h"

namespace wlan::dbus {

class PolkitAgent {
 public:
  // What a person is told before the password: "NetworkManager needs
  // authentication to control the network", from polkit's action and its
  // own message for it.
  using Describe =
      std::function<std::string(const std::string& action, const std::string& message)>;

  // Whether a person can answer: standard input is a terminal (input from a
  // pipe or a file is nobody's to type), and the controlling terminal opens.
  static bool personPresent();

  PolkitAgent(Bus& bus, Describe describe) : bus_(bus), describe_(std::move(describe)) {}
  ~PolkitAgent();
  PolkitAgent(const PolkitAgent&) = delete;
  PolkitAgent& operator=(const PolkitAgent&) = delete;

  // Exports the agent and registers it with polkit for this process (the
  // subject unix-process: pid, start time, uid). False, *error set, when
  // polkit is not there or refused.
  bool start(const Deadline& deadline, BusError* error);

  enum class Outcome {
    kNone,           // polkit asked nothing
    kAuthenticated,  // the helper said SUCCESS
    kFailed,         // a wrong password (or the account refused), said on stderr
    kCancelled,      // Ctrl-C, or polkit withdrew the request
    kUnavailable,    // no helper, no terminal, no identity to ask for
  };
  // How the last authentication ended, and when; kNone before any.
  Outcome outcome() const { return outcome_; }
  // The deadline of a call of `span` begun now, or begun again when the last
  // authentication ended, whichever is later.
  Deadline since(const Deadline& deadline, std::chrono::milliseconds span) const;
  // Forgets the last outcome, before a call whose own is to be told.
  void reset() { outcome_ = Outcome::kNone; }

 private:
  static int onBegin(sd_bus_message* m, void* self, sd_bus_error* error);
  static int onCancel(sd_bus_message* m, void* self, sd_bus_error* error);
  static const sd_bus_vtable kVtable[];

  Bus& bus_;
  Describe describe_;
  Slot object_;
  std::string authority_;  // polkit's unique name: only it may ask
  Outcome outcome_ = Outcome::kNone;
  Deadline::Clock::time_point ended_{};
};

}  // namespace wlan::dbus
