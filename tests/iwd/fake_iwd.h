// SPDX-License-Identifier: MIT
// The scripted iwd (fake_iwd.py) on a private bus of the test's own, with a
// state directory for network files and the log of what it was asked.
#pragma once

#include "tests/support/scripted_service.h"

namespace testing_support {

class FakeIwd : public ScriptedService {
 public:
  explicit FakeIwd(nlohmann::json scenario, const std::string& denials = "")
      : ScriptedService(FAKE_IWD, std::move(scenario), denials) {}
};

}  // namespace testing_support
