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

}  // namespace
