// SPDX-License-Identifier: MIT
// The scripted ConnMan (fake_connman.py) on a private bus of the test's
// own, with a state directory for provisioning files and the log of what
// it was asked.
#pragma once

#include "tests/support/scripted_service.h"

namespace testing_support {

class FakeConnman : public ScriptedService {
 public:
  explicit FakeConnman(nlohmann::json scenario, const std::string& denials = "")
      : ScriptedService(FAKE_CONNMAN, std::move(scenario), denials) {}
};

}  // namespace testing_support
