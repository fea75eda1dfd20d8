// SPDX-License-Identifier: MIT
// Every operation of the simulated service failing, one at a time (through
// the world's "fail"), at each point of the dialogue that calls it. A table,
// so that the secrets test runs these cases too.
#pragma once

#include <string>
#include <vector>

#include "tests/client/dialogue_cases.h"

namespace faults {

struct SimFault {
  dialogue::Case run;
  std::vector<std::string> calls;  // the operations called, in order
};

void PrintTo(const SimFault& fault, std::ostream* os);

const std::vector<SimFault>& simFaultCases();

// The runs alone, for tests that iterate dialogue cases.
std::vector<dialogue::Case> simFaultDialogues();

}  // namespace faults
