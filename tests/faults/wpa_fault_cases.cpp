// SPDX-License-Identifier: MIT
#include "tests/faults/wpa_fault_cases.h"

#include <map>
#include <memory>
#include <ostream>

#include "tests/client/dialogue.h"
#include "tests/support/fake_supplicant.h"

namespace faults {

using testing_support::FakeReply;

namespace {

using dialogue::kAllPrompts;

const std::vector<testing_support::FakeBss> kScan = {
    {0, "02:00:00:00:00:01", "HomeNet", -58, "0x0411", "[WPA2-PSK-CCMP][ESS]"}};
// Neither a reply nor an event (a reply that starts with '<' would pass for
// an event).
const char kGarbage[] = "\x01\xfe garbage \x7f\n";

// A supplicant that does what the client asks: it scans, stores the
// profile as network 0, and joins it.
class WorkingSupplicant {
 public:
  FakeReply operator()(const std::string& command) {
    auto is = [&](const char* prefix) { return command.rfind(prefix, 0) == 0; };
    if (command == "SCAN")
      return {"OK\n", {"<3>CTRL-EVENT-SCAN-STARTED ", "<3>CTRL-EVENT-SCAN-RESULTS "}};
    if (is("BSS ")) return testing_support::bss(kScan, command);
    if (is("LIST_NETWORKS")) {
      std::vector<std::string> lines;
      if (stored_) lines.push_back("0\tHomeNet\tany\t[DISABLED]");
      return testing_support::listNetworks(lines, command);
    }
    if (command == "GET_NETWORK 0 id_str") return {"\"User_Profile\""};
    if (command == "GET_NETWORK 0 ssid") return {"\"HomeNet\""};
    if (command == "GET_NETWORK 0 proto") return {"RSN"};
    // An access point of another network expires meanwhile: the access
    // points are looked up again.
    if (command == "ADD_NETWORK") {
      stored_ = true;
      return {"0\n",
              {"<3>CTRL-EVENT-NETWORK-ADDED 0", "<3>CTRL-EVENT-BSS-REMOVED 9 02:00:00:00:00:09"}};
    }
    if (command == "STATUS") return {"wpa_state=SCANNING\n"};
    if (command == "SELECT_NETWORK 0") {
      return {"OK\n",
              {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:01 completed [id=0 "
               "id_str=User_Profile]"}};
    }
    if (is("SET_NETWORK 0 ") || is("ENABLE_NETWORK") || is("REMOVE_NETWORK") ||
        command == "SAVE_CONFIG" || command == "DISCONNECT") {
      return {"OK\n"};
    }
    return {"UNKNOWN COMMAND\n"};
  }

 private:
  bool stored_ = false;
};

// The working supplicant, failing as `fault` says.
testing_support::FakeSupplicant::Script failing(const WpaFault& fault) {
  struct State {
    WorkingSupplicant working;
    std::map<std::string, int> seen;
    bool silent = false;
  };
  auto state = std::make_shared<State>();
  return [state, fault](const std::string& command) {
    FakeReply answer = state->working(command);
    if (state->silent) return FakeReply::none();
    if (command.rfind(fault.request, 0) != 0 ||
        (++state->seen[fault.request] != fault.occurrence && fault.occurrence != 0)) {
      return answer;
    }
    switch (fault.failure) {
      case Failure::kNone:
      case Failure::kKilledBefore:
        break;
      case Failure::kDies:
        answer.events.clear();
        answer.dieAfter = true;
        break;
      case Failure::kFallsSilent:
        state->silent = true;
        return FakeReply::none();
      case Failure::kGarbage:
        answer.reply = kGarbage;
        break;
      case Failure::kCutShort:
        answer.reply.resize(answer.reply.size() / 2);
        break;
      case Failure::kGarbageEvents:
        for (std::string& event : answer.events) event = "<3>" + std::string(kGarbage);
        break;
    }
    return answer;
  };
}

const std::string kListing =
    dialogue::kListing + "\nInterface 0:wlan0 (wpa\nListing wireless networks..........";
const std::vector<dialogue::Network> kNetworks = {{"HomeNet", 84, "WPA2PSK", ""}};
const std::string kMenu = dialogue::menu(kNetworks);
const std::string kStarted =
    dialogue::kStart + kListing + "SSID of wireless network obtained!\n" + kMenu;

const std::string kJoin = std::string("1\n0\n") + kWpaPassphrase + "\n2\n";
const std::string kStoreFailed =
    "\nProfile refused by the WLAN service, error code 31, reason code 524302";
const std::string kNotJoined = "\nProfile set\n\nError connecting network";

}  // namespace

void PrintTo(const WpaFault& fault, std::ostream* os) { *os << fault.name; }

const std::vector<WpaFault>& wpaFaultCases() {
  static const std::vector<WpaFault> cases = {
      {"WorkingSupplicant", Failure::kNone, "", 0, kJoin + "2\n3\n",
       kStarted + kAllPrompts + "\nProfile set\nConnected successfully\n" + kMenu +
           "\nDisconnected successfully" + kMenu},
      // Start-up.
      {"KilledBeforeStartUp", Failure::kKilledBefore, "", 0, "\n",
       dialogue::kStart + "Error code 1062, could not create Handle!"},
      {"NeverAnswers", Failure::kFallsSilent, "BSS RANGE", 1, "\n",
       dialogue::kStart + kListing + "Error code 31 could not capture Interface List!\n"},
      {"KilledDuringTheScanWait", Failure::kDies, "SCAN", 1, "\n",
       dialogue::kStart + kListing + "Error code 31 could not capture Interface List!\n"},
      {"GarbageEventsDuringTheScanWait", Failure::kGarbageEvents, "SCAN", 1, "\n",
       dialogue::kStart + kListing + "Error code 1460 could not capture Interface List!\n"},
      {"GarbageScanResult", Failure::kGarbage, "BSS RANGE", 2, "\n",
       dialogue::kStart + kListing + "Error code 31 could not capture Interface List!\n"},
      {"ScanResultCutShort", Failure::kCutShort, "BSS RANGE", 2, "\n",
       dialogue::kStart + kListing + "Error code 31 could not capture Interface List!\n"},
      // Between operations: the menu goes on, and what needs the supplicant fails.
      {"KilledBetweenOperations", Failure::kDies, "BSS RANGE", 2, kJoin + "2\n3\n",
       kStarted + kAllPrompts + kStoreFailed + kMenu + kMenu},
      // Storing the profile. Every list, since the program may read one
      // ahead, between the start-up and the store, as well.
      {"GarbageNetworkList", Failure::kGarbage, "LIST_NETWORKS", 0, kJoin + "3\n",
       kStarted + kAllPrompts + kStoreFailed + kMenu},
      {"GarbageNetworkId", Failure::kGarbage, "ADD_NETWORK", 1, kJoin + "3\n",
       kStarted + kAllPrompts + kStoreFailed + kMenu},
      {"NetworkListCutShort", Failure::kCutShort, "LIST_NETWORKS", 0, kJoin + "3\n",
       kStarted + kAllPrompts + kStoreFailed + kMenu},
      // The access-point query, after which disconnecting still works.
      {"GarbageAccessPoints", Failure::kGarbage, "BSS RANGE", 3, kJoin + "2\n3\n",
       kStarted + kAllPrompts + "\nProfile set\nCould not obtain BSS list\n" + kMenu +
           "\nDisconnected successfully" + kMenu},
      // Joining.
      {"KilledDuringTheConnectWait", Failure::kDies, "SELECT_NETWORK", 1, kJoin + "2\n3\n",
       kStarted + kAllPrompts + kNotJoined + kMenu + kMenu},
      {"FallsSilentWhenAskedToJoin", Failure::kFallsSilent, "SELECT_NETWORK", 1, kJoin + "3\n",
       kStarted + kAllPrompts + kNotJoined + kMenu},
      {"GarbageEventsDuringTheConnectWait", Failure::kGarbageEvents, "SELECT_NETWORK", 1,
       kJoin + "3\n", kStarted + kAllPrompts + kNotJoined + kMenu},
      // Disconnecting fails silently.
      {"GarbageAnswerToDisconnect", Failure::kGarbage, "DISCONNECT", 1, "2\n3\n", kStarted + kMenu},
  };
  return cases;
}

WpaRun runOnSupplicant(const WpaFault& fault, const std::string& input) {
  testing_support::TempDir dir;
  const std::string socket = dir.file("wlan0");
  std::unique_ptr<testing_support::FakeSupplicant> supplicant;
  if (fault.failure == Failure::kKilledBefore) {
    testing_support::leaveStaleSocket(socket);
  } else {
    supplicant = std::make_unique<testing_support::FakeSupplicant>(socket, failing(fault));
  }
  // Short bounds for the waits, so that garbage events end them soon.
  WpaRun result;
  result.run = testing_support::runProgram(WIFI_CLIENT_PATH, input,
                                           {{"WLAN_SERVICE", "wpa_supplicant"},
                                            {"WPA_CTRL_DIR", dir.path()},
                                            {"WLAN_SCAN_TIMEOUT_MS", "2000"},
                                            {"WLAN_CONNECT_TIMEOUT_MS", "2000"}},
                                           40000);
  if (supplicant != nullptr) result.requests = supplicant->commands();
  return result;
}

}  // namespace faults
