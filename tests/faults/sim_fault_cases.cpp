// SPDX-License-Identifier: MIT
#include "tests/faults/sim_fault_cases.h"

#include <ostream>

#include "wlan/wlanapi.h"

namespace faults {

namespace {

using dialogue::header;
using dialogue::kAllPrompts;
using dialogue::menu;

const std::string kListing = dialogue::kListing + "\nInterface 0:Simulated ";
const std::string kDisconnected = "\nDisconnected successfully";

// Joins HomeNet if it can, disconnects, exits.
const std::string kJoinThenDisconnect = "1\n0\ncorrect horse\n2\n2\n3\n";

using dialogue::startUpThen;
const std::vector<std::string> kStartUp = startUpThen();

// The three networks, with `operation` failing with `code` on every call.
nlohmann::json failing(const char* operation, ResultCode code) {
  return dialogue::world(dialogue::threeNetworks(), {{operation, code}});
}

// The menu after a connect attempt that ended with `outcome`; then the
// disconnect, which still works, and exit.
std::string attemptThenDisconnect(const std::string& outcome) {
  const auto& three = dialogue::threeNetworks();
  return header() + menu(three) + kAllPrompts + outcome + menu(three) + kDisconnected + menu(three);
}

}  // namespace

void PrintTo(const SimFault& fault, std::ostream* os) { *os << fault.run.name; }

const std::vector<SimFault>& simFaultCases() {
  static const std::vector<SimFault> cases = {
      // Start-up: the code is reported, one character awaited, and the
      // program ends without another call.
      {{"OpenFails", failing("WlanOpenHandle", 1062), "\n",
        dialogue::kStart + "Error code 1062, could not create Handle!"},
       {"WlanOpenHandle"}},
      {{"InterfaceListFails", failing("WlanEnumInterfaces", 1062), "\n",
        dialogue::kStart +
            "Handle created!\nListing interfaces.................Error code 1062 could not "
            "capture Interface List!"},
       {"WlanOpenHandle", "WlanEnumInterfaces"}},
      {{"NetworkListFails", failing("WlanGetAvailableNetworkList", 1460), "\n",
        dialogue::kStart + kListing +
            "\nListing wireless networks..........Error code 1460 could not capture Interface "
            "List!\n"},
       kStartUp},
      // The connect procedure: the attempt stops at the failing call, and the
      // menu goes on.
      {{"SetProfileFails", failing("WlanSetProfile", 2147483648u), kJoinThenDisconnect,
        attemptThenDisconnect(
            "\nProfile refused by the WLAN service, error code 2147483648, reason code 0")},
       startUpThen({"WlanSetProfile", "WlanDisconnect"})},
      {{"BssListFails", failing("WlanGetNetworkBssList", 1168), kJoinThenDisconnect,
        attemptThenDisconnect("\nProfile set\nCould not obtain BSS list\n")},
       startUpThen({"WlanSetProfile", "WlanGetNetworkBssList", "WlanDisconnect"})},
      {{"ConnectFails", failing("WlanConnect", 1231), kJoinThenDisconnect,
        attemptThenDisconnect("\nProfile set\n\nError connecting network")},
       startUpThen({"WlanSetProfile", "WlanGetNetworkBssList", "WlanConnect", "WlanDisconnect"})},
      // Disconnect fails silently when connected (the menu cases cover not
      // connected), and a second try is made like the first.
      {{"DisconnectFailsWhenConnected", failing("WlanDisconnect", 1168),
        "1\n0\ncorrect horse\n2\n2\n2\n3\n",
        header() + menu(dialogue::threeNetworks()) + kAllPrompts +
            "\nProfile set\nConnected successfully\n" + menu(dialogue::threeNetworks()) +
            menu(dialogue::threeNetworks()) + menu(dialogue::threeNetworks())},
       startUpThen({"WlanSetProfile", "WlanGetNetworkBssList", "WlanConnect", "WlanDisconnect",
                    "WlanDisconnect"})},
  };
  return cases;
}

std::vector<dialogue::Case> simFaultDialogues() {
  std::vector<dialogue::Case> runs;
  for (const SimFault& fault : simFaultCases()) runs.push_back(fault.run);
  return runs;
}

}  // namespace faults
