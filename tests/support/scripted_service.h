// SPDX-License-Identifier: MIT
// A scripted D-Bus service (a python3-dbus script given a JSON scenario) on
// a private bus of the test's own, with a state directory for the files
// the service reads and the log of what it was asked.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/private_bus.h"

namespace testing_support {

class ScriptedService {
 public:
  // Starts `script` with `scenario` (its state_dir is set to stateDir()
  // unless the scenario names one); `denials` go into the bus's
  // configuration.
  ScriptedService(const std::string& script, nlohmann::json scenario,
                  const std::string& denials = "");
  // False when the bus or the service did not start.
  bool ready() const { return ready_; }
  const std::string& address() const { return bus_.address(); }
  std::string stateDir() const { return dir_.file("state"); }
  // What the service was asked, in order.
  std::vector<nlohmann::json> log() const;
  // The entries of log() that have `key`.
  std::vector<nlohmann::json> logOf(const std::string& key) const;
  // What the scenario's "successor" (restart_after) was asked, in order.
  std::vector<nlohmann::json> successorLog() const;
  pid_t pid() const { return service_ ? service_->pid() : -1; }

 private:
  PrivateBus bus_;
  TempDir dir_;
  std::unique_ptr<Background> service_;
  bool ready_ = false;
};

// A bus with nobody on it, for DBUS_SYSTEM_BUS_ADDRESS.
std::string noBusAddress(const TempDir& dir);

// The last Connect `service` was asked was followed by a Disconnect (the
// client ends a failed join so that the service does not go on by itself).
bool disconnectedAfterConnect(const ScriptedService& service);

}  // namespace testing_support
