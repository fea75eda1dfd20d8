// SPDX-License-Identifier: MIT
// The scripted iwd (fake_iwd.py) on a private bus of the test's own, with a
// state directory for network files and the log of what it was asked.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/private_bus.h"

namespace testing_support {

class FakeIwd {
 public:
  // Starts iwd with `scenario` (its state_dir is set to stateDir() unless
  // the scenario names one); `denials` go into the bus's configuration.
  explicit FakeIwd(nlohmann::json scenario, const std::string& denials = "");
  // False when the bus or iwd did not start.
  bool ready() const { return ready_; }
  const std::string& address() const { return bus_.address(); }
  std::string stateDir() const { return dir_.file("state"); }
  // What iwd was asked, in order.
  std::vector<nlohmann::json> log() const;
  // The entries of log() that have `key`.
  std::vector<nlohmann::json> logOf(const std::string& key) const;
  // What the scenario's "successor" (restart_after) was asked, in order.
  std::vector<nlohmann::json> successorLog() const;

 private:
  PrivateBus bus_;
  TempDir dir_;
  std::unique_ptr<Background> iwd_;
  bool ready_ = false;
};

// A bus with nobody on it, for DBUS_SYSTEM_BUS_ADDRESS.
std::string noBusAddress(const TempDir& dir);

}  // namespace testing_support
