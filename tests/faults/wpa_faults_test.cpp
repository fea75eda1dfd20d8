// SPDX-License-Identifier: MIT
// The dialogue when wpa_supplicant dies, falls silent or answers garbage:
// the client prints its normal failure text, goes on where it can, and
// exits 0 in bounded time without crashing.
#include <gtest/gtest.h>

#include "tests/faults/wpa_fault_cases.h"

namespace {

using faults::WpaFault;

class WpaFaults : public ::testing::TestWithParam<WpaFault> {};

TEST_P(WpaFaults, ReportedAndSurvived) {
  const WpaFault& fault = GetParam();
  testing_support::ProgramRun run = faults::runOnSupplicant(fault, fault.input).run;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, fault.expected);
}

INSTANTIATE_TEST_SUITE_P(Supplicant, WpaFaults, ::testing::ValuesIn(faults::wpaFaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
