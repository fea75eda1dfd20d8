// SPDX-License-Identifier: MIT
// The NetworkManager service's tests share this: a private bus with the
// scripted NetworkManager (fake_nm.py) on it, the service opened against it,
// and what the fake saw (the calls) and stored (the connections).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/private_bus.h"
#include "wlan/service.h"

namespace testing_support {

class NmFake : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts a bus (with `denials` in its policy) and the fake with
  // `scenario`, whose log and store are set here.
  void start(nlohmann::json scenario, const std::string& denials = "");
  // Opens the service with the bounds (0: unset); *err gets its standard error.
  ResultCode open(int scanMs = 0, int connectMs = 0, std::string* err = nullptr);
  // Ends the fake, as if NetworkManager stopped.
  void stopFake() { fake_.reset(); }
  // Another fake with `scenario` on the same bus, as NetworkManager
  // restarted under the open service.
  void restartFake(nlohmann::json scenario);

  // The scenario's "successor" (restart_after) logs and stores apart:
  // successorCalls() and successorStore().
  std::vector<std::string> calls() const;
  std::vector<std::string> successorCalls() const;
  nlohmann::json successorStore() const;
  bool called(const std::string& call) const;
  nlohmann::json store() const;
  std::string storeText() const;
  std::string address() const { return bus_ ? bus_->address() : ""; }

  std::unique_ptr<wlan::Service> service;
  Guid wlan0{};  // the identifier the service gives wlan0
  TempDir dir;

 private:
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<Background> fake_;
};

// A scenario: wlan0, the access points, passphrases by SSID, a fresh scan.
nlohmann::json scenarioWith(const nlohmann::json& accessPoints,
                            const nlohmann::json& passphrases = nlohmann::json::object());

}  // namespace testing_support
