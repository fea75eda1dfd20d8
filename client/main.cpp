// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "client/arguments.h"
#include "client/entry.h"
#include "wlan/modules/privileged_run.h"

int main(int argc, char** argv) {
  if (wlan::refusePrivilegedRun()) return EXIT_FAILURE;
  if (std::optional<int> status = answerArguments(argc, argv)) return *status;
  return runClient();
}
