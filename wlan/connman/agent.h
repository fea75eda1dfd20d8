// SPDX-License-Identifier: MIT
// The client's net.connman.Agent, registered with ConnMan for one join.
// The key is in the provisioning file; the Agent is there so that a join
// with a key that does not work ends: without an agent ConnMan never
// answers Connect then, and takes every later Connect as "in progress".
// It gives ConnMan nothing: asked for input it declines (ConnMan then fails
// the join), told of an error it does not ask for a retry.
#pragma once

#include <systemd/sd-bus.h>

#include <string>
#include <utility>

#include "wlan/connman/bus.h"

namespace wlan::connman {

class Agent {
 public:
  // `owner`: ConnMan's unique bus name, the only sender heard.
  Agent(dbus::Bus& bus, std::string owner) : bus_(bus), owner_(std::move(owner)) {}
  // Takes the Agent off the bus; its unregistration goes with the next
  // request (Bus::postLater).
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Exports the object and registers it; false with *error saying why
  // (net.connman.Error.AlreadyExists: another program's agent is registered).
  bool start(dbus::BusError* error);
  // The error ConnMan last reported for the join ("invalid-key", ...).
  const std::string& reported() const { return reported_; }

 private:
  static int requestInput(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int reportError(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int decline(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int acknowledge(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static const sd_bus_vtable kVtable[];

  dbus::Bus& bus_;
  std::string owner_;
  dbus::Slot object_;
  bool registered_ = false;
  dbus::Message unregister_;  // made with the registration: the way out only queues it
  std::string reported_;
};

}  // namespace wlan::connman
