// SPDX-License-Identifier: MIT
// The dialogue on the wpa_supplicant service when the supplicant fails: it
// is killed before start-up, during the scan wait, during the connect wait
// and between operations; it stops answering; it answers garbage or cuts a
// reply short. The supplicant is a scripted one serving one interface,
// wlan0, that sees one network, HomeNet. A table, so that the secrets test
// runs these cases too.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace faults {

enum class Failure {
  kNone,           // the supplicant works: the case all the others differ from
  kKilledBefore,   // a socket file nobody serves
  kDies,           // answers the request, then is gone (events it would send are lost)
  kFallsSilent,    // answers neither the request nor anything after it
  kGarbage,        // answers the request with garbage
  kCutShort,       // answers the request with the first half of its reply
  kGarbageEvents,  // answers the request, but its events are garbage
};

struct WpaFault {
  const char* name;
  Failure failure;
  std::string request;  // the failure comes at the request that starts with this...
  int occurrence;       // ...the occurrence-th time it is made (1: the first; 0: every time)
  std::string input;
  std::string expected;  // standard output, byte for byte
};

void PrintTo(const WpaFault& fault, std::ostream* os);

const std::vector<WpaFault>& wpaFaultCases();

// The passphrase the cases type for HomeNet.
inline const char kWpaPassphrase[] = "supplicant words";

struct WpaRun {
  testing_support::ProgramRun run;
  std::vector<std::string> requests;  // what the supplicant received (never print them)
};

// Runs the binary on the scripted supplicant with `fault` injected, and
// `input` (the case's own, or one changed from it) as standard input.
WpaRun runOnSupplicant(const WpaFault& fault, const std::string& input);

}  // namespace faults
