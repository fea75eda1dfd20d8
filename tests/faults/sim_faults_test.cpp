// SPDX-License-Identifier: MIT
// The dialogue when the simulated service fails an operation: the client
// prints what it should, calls nothing more in that attempt, goes on where
// it can, and exits 0 without crashing or hanging.
#include <gtest/gtest.h>

#include "tests/faults/sim_fault_cases.h"

namespace {

using faults::SimFault;

class SimFaults : public ::testing::TestWithParam<SimFault> {};

TEST_P(SimFaults, ReportedAndSurvived) {
  const SimFault& fault = GetParam();
  dialogue::Session session(fault.run.world);
  testing_support::ProgramRun run = session.run(fault.run.input, fault.run.environment);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, fault.run.expected);
  EXPECT_EQ(session.operations(), fault.calls);
}

INSTANTIATE_TEST_SUITE_P(Operations, SimFaults, ::testing::ValuesIn(faults::simFaultCases()),
                         [](const auto& info) { return std::string(info.param.run.name); });

// World files the simulated service cannot use (found by fuzzing its world
// reader): the start-up failure with the service's code, one line on
// standard error, and no crash.
TEST(SimWorldFile, OneItCannotReadIsAStartUpFailure) {
  const char* const worlds[] = {
      "1e400",  // a number beyond a double once ended the program
      R"({"networks": [{"ssid": "x", "signal_quality": 1e400}]})",
      R"({"set_profile_reason_code": -99999999999999999999})",
  };
  for (const char* world : worlds) {
    SCOPED_TRACE(world);
    testing_support::TempDir dir;
    testing_support::ProgramRun run = testing_support::runProgram(
        WIFI_CLIENT_PATH, "\n",
        {{"WLAN_SERVICE", "sim"}, {"WLAN_SIM_WORLD", dir.write("world.json", world)}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out,
              "Wi-Fi Connection from user application\n\nConnecting to Native "
              "Wi-Fi.........Error code 1062, could not create Handle!");
    EXPECT_EQ(testing_support::lines(run.err).size(), 1u) << run.err;
  }
}

}  // namespace
