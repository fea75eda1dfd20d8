// SPDX-License-Identifier: MIT
// The client's net.connman.iwd.Agent, registered with iwd for one join: iwd
// asks it for the passphrase when it has no key it trusts for the network
// (no file, or a handshake with the file's key failed before). Only
// iwd's own requests for the network being joined get the passphrase.
#pragma once

#include <systemd/sd-bus.h>

#include <string>
#include <utility>

#include "wlan/iwd/bus.h"

namespace wlan::iwd {

class Agent {
 public:
  // `owner`: iwd's unique bus name. `passphrase` is borrowed for the
  // Agent's lifetime; `networkPath` is the network being joined.
  Agent(dbus::Bus& bus, std::string owner, std::string networkPath, const std::string& passphrase)
      : bus_(bus),
        owner_(std::move(owner)),
        networkPath_(std::move(networkPath)),
        passphrase_(passphrase) {}
  // Takes the Agent off the bus; its unregistration from iwd goes with the
  // next request (Bus::postLater).
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Exports the object and registers it; false with *error saying why.
  bool start(dbus::BusError* error);
  // How often iwd asked for the passphrase.
  int requests() const { return requests_; }

 private:
  static int requestPassphrase(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int refuse(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int acknowledge(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static const sd_bus_vtable kVtable[];

  dbus::Bus& bus_;
  std::string owner_;
  std::string networkPath_;
  const std::string& passphrase_;
  dbus::Slot object_;
  bool registered_ = false;
  dbus::Message unregister_;  // made with the registration: the way out only queues it
  int requests_ = 0;
};

}  // namespace wlan::iwd
