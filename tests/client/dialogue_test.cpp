// The whole console dialogue, end to end: the real binary on the simulated
// service, a world file, scripted standard input, and standard output
// compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/client/dialogue.h"

namespace {

using dialogue::Network;
using namespace std::string_literals;
using json = nlohmann::json;

const std::vector<Network> kThree = {
    {"HomeNet", 82, "WPA2PSK", "correct horse"},
    {"Cafe&Co", 64, "WPAPSK", "espresso shot"},
    {"Library", 40, "WPA2PSK", "quiet please"},
};

struct Case {
  const char* name;
  json world;
  std::string input;
  std::string expected;
  std::map<std::string, std::string> environment = {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Dialogue : public ::testing::TestWithParam<Case> {};

TEST_P(Dialogue, PrintsExactly) {
  const Case& c = GetParam();
  dialogue::Session session(c.world);
  testing_support::ProgramRun run = session.run(c.input, c.environment);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, c.expected);
}

using dialogue::header;
using dialogue::menu;
using dialogue::world;

const std::string kStart = "Wi-Fi Connection from user application\n\nConnecting to Native Wi-Fi.........";
const std::string kListing =
    "Handle created!\nListing interfaces.................Interface List Retrieved!";

INSTANTIATE_TEST_SUITE_P(
    StartUp, Dialogue,
    ::testing::Values(
        Case{"OpenFails", world(kThree, {{"WlanOpenHandle", 5}}), "x",
             kStart + "Error code 5, could not create Handle!"},
        Case{"OpenFailsAtEndOfInput", world(kThree, {{"WlanOpenHandle", 5}}), "",
             kStart + "Error code 5, could not create Handle!"},
        Case{"InterfaceListFails", world(kThree, {{"WlanEnumInterfaces", 7}}), "\n",
             kStart + "Handle created!\nListing interfaces.................Error code 7 could not "
                      "capture Interface List!"},
        Case{"NetworkListFails", world(kThree, {{"WlanGetAvailableNetworkList", 3}}), "\n",
             kStart + kListing + "\nInterface 0:Simulated \nListing wireless networks..........Error "
                                 "code 3 could not capture Interface List!\n"},
        Case{"NoInterface", dialogue::worldWithInterfaces(kThree, {}), "\n",
             kStart + kListing + "\nNo wireless interface found!"},
        Case{"UnknownService", world(kThree), "\n",
             kStart + "Error code 87, could not create Handle!", {{"WLAN_SERVICE", "carrier-pigeon"}}},
        Case{"TwoInterfacesAndAShortDescription",
             dialogue::worldWithInterfaces(kThree, {"First adapter", "ab"}), "3\n",
             kStart + kListing + "\nInterface 0:First adap\nInterface 1:ab\0\0\0\0\0\0\0\0"s +
                 "\nListing wireless networks..........SSID of wireless network obtained!\n" +
                 menu(kThree)},
        Case{"EmptyNetworkList", world({}), "1\n0\n3\n",
             header() + menu({}) + "\nEnter SSID number for the preferred network: \nEnter valid choose" +
                 menu({})},
        Case{"SsidOf32Bytes", world({{std::string(32, 'S'), 100, "WPA2PSK", "abcdefgh"}}), "3\n",
             header() + menu({{std::string(32, 'S'), 100, "WPA2PSK", ""}})}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Menu, Dialogue,
    ::testing::Values(
        Case{"InvalidChoices", world(kThree), "0\n4\n-1\n3\n",
             header() + menu(kThree) + "Please enter valid choose\n" + menu(kThree) +
                 "Please enter valid choose\n" + menu(kThree) + "Please enter valid choose\n" +
                 menu(kThree)},
        // The rest of a line that holds no number is thrown away, once.
        Case{"NonNumericChoice", world(kThree), "abc def\n3\n",
             header() + menu(kThree) + "Please enter valid choose\n" + menu(kThree)},
        Case{"NonNumericAfterAValidChoiceDoesNotRepeatIt", world(kThree), "2\nx\n3\n",
             header() + menu(kThree) + "\nDisconnected successfully" + menu(kThree) +
                 "Please enter valid choose\n" + menu(kThree)},
        Case{"ChoiceBeyond32Bits", world(kThree), "4294967298\n3\n",
             header() + menu(kThree) + "Please enter valid choose\n" + menu(kThree)},
        Case{"TwoChoicesOnOneLine", world(kThree), "2 3\n",
             header() + menu(kThree) + "\nDisconnected successfully" + menu(kThree)},
        Case{"DisconnectTwice", world(kThree), "2\n2\n3\n",
             header() + menu(kThree) + "\nDisconnected successfully" + menu(kThree) +
                 "\nDisconnected successfully" + menu(kThree)},
        Case{"FailedDisconnectIsSilent", world(kThree, {{"WlanDisconnect", 1168}}), "2\n3\n",
             header() + menu(kThree) + menu(kThree)},
        Case{"EndOfInputAtTheMenu", world(kThree), "2\n", header() + menu(kThree) +
                                                               "\nDisconnected successfully" + menu(kThree)},
        Case{"ArgumentsAndLeadingBlanks", world(kThree), "\n\n   \t3", header() + menu(kThree)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using dialogue::header;
using dialogue::kAllPrompts;
using dialogue::kNumberPrompt;
using dialogue::kPasswordPrompt;
using dialogue::menu;
using dialogue::world;

const std::string kJoined = "\nProfile set\nConnected successfully\n";
const std::string kNoBss = "\nProfile set\nCould not obtain BSS list\n";
const std::string kNotJoined = "\nProfile set\n\nError connecting network";
const std::string kInvalid = "\nEnter valid choose";
const std::string kTooLong = "\nPassword too long, at most 31 characters";

std::string refused(int result, int reason) {
  return "\nProfile refused by the WLAN service, error code " + std::to_string(result) +
         ", reason code " + std::to_string(reason);
}

const std::vector<Network> kPadded = {{"Spaces", 50, "WPA2PSK", "pass word  "}};
const std::vector<Network> kUnreachable = {{"Attic", 10, "WPA2PSK", "correct horse", 0}};

INSTANTIATE_TEST_SUITE_P(
    Connect, Dialogue,
    ::testing::Values(
        Case{"Joins", world(kThree), "1\n0\ncorrect horse\n2\n3\n",
             header() + menu(kThree) + kAllPrompts + kJoined + menu(kThree)},
        Case{"JoinsAnSsidWithAnAmpersandUsingWpa", world(kThree), "1\n1\nespresso shot\n1\n3\n",
             header() + menu(kThree) + kAllPrompts + kJoined + menu(kThree)},
        Case{"NumberAtTheCountIsRefused", world(kThree), "1\n3\n3\n",
             header() + menu(kThree) + kNumberPrompt + kInvalid + menu(kThree)},
        Case{"NegativeNumberIsRefused", world(kThree), "1\n-1\n3\n",
             header() + menu(kThree) + kNumberPrompt + kInvalid + menu(kThree)},
        Case{"NonNumericNumberIsRefused", world(kThree), "1\nfirst one\n3\n",
             header() + menu(kThree) + kNumberPrompt + kInvalid + menu(kThree)},
        Case{"SecurityTypeIsCheckedAfterThePassphrase", world(kThree), "1\n0\ncorrect horse\n3\n3\n",
             header() + menu(kThree) + kAllPrompts + kInvalid + menu(kThree)},
        Case{"NonNumericSecurityType", world(kThree), "1\n0\ncorrect horse\nWPA2\n3\n",
             header() + menu(kThree) + kAllPrompts + kInvalid + menu(kThree)},
        Case{"PassphraseKeepsTrailingSpacesAfterBlankLines", world(kPadded),
             "1\n0\n\n  \t\n   pass word  \n2\n3\n",
             header() + menu(kPadded) + kAllPrompts + kJoined + menu(kPadded)},
        Case{"TypedAheadInputFeedsLaterPrompts", world(kThree), "1 2 quiet please\n2 3\n",
             header() + menu(kThree) + kAllPrompts + kJoined + menu(kThree)},
        Case{"WrongPassphrase", world(kThree), "1\n0\nincorrect horse\n2\n3\n",
             header() + menu(kThree) + kAllPrompts + kNotJoined + menu(kThree)},
        Case{"SecurityMismatch", world(kThree), "1\n0\ncorrect horse\n1\n3\n",
             header() + menu(kThree) + kAllPrompts + kNotJoined + menu(kThree)},
        Case{"AccessPointsCannotBeListed", world(kUnreachable), "1\n0\ncorrect horse\n2\n3\n",
             header() + menu(kUnreachable) + kAllPrompts + kNoBss + menu(kUnreachable)},
        Case{"TooShortPassphraseIsRefused", world(kThree), "1\n0\nhorse\n2\n3\n",
             header() + menu(kThree) + kAllPrompts + refused(1206, 0x80000 + 12) + menu(kThree)},
        Case{"LongestPassphraseIsTaken", world({{"Long", 70, "WPA2PSK", std::string(31, '~')}}),
             "1\n0\n" + std::string(31, '~') + "\n2\n3\n",
             header() + menu({{"Long", 70, "WPA2PSK", ""}}) + kAllPrompts + kJoined +
                 menu({{"Long", 70, "WPA2PSK", ""}})},
        // Overlong: refused before the service sees it; the rest of its line goes too.
        Case{"OverlongPassphraseIsRefused", world(kThree), "1\n0\n" + std::string(40, 'p') + " 2\n3\n",
             header() + menu(kThree) + kNumberPrompt + kPasswordPrompt + kTooLong + menu(kThree)},
        Case{"EndOfInputAtThePassphrase", world(kThree), "1\n0\n\n",
             header() + menu(kThree) + kNumberPrompt + kPasswordPrompt},
        Case{"EndOfInputAtTheSecurityType", world(kThree), "1\n0\ncorrect horse",
             header() + menu(kThree) + kAllPrompts},
        Case{"EndOfInputAtTheNumber", world(kThree), "1", header() + menu(kThree) + kNumberPrompt}),
    [](const auto& info) { return std::string(info.param.name); });

// What the service was asked, read from its trace and its profile store.
class ConnectCalls : public ::testing::Test {
 protected:
  // The world of three networks, changed by `changes` (a JSON merge patch).
  void useWorld(const nlohmann::json& changes) {
    nlohmann::json changed = world(kThree);
    changed.merge_patch(changes);
    session_ = std::make_unique<dialogue::Session>(changed);
  }

  // The operations this run called, in order.
  std::vector<std::string> run(const std::string& input) {
    if (session_ == nullptr) useWorld(nlohmann::json::object());
    std::size_t before = session_->operations().size();
    testing_support::ProgramRun result = session_->run(input);
    EXPECT_EQ(result.exitStatus, 0);
    std::vector<std::string> calls = session_->operations();
    return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
  }

  // The latest call of `operation` in the trace.
  nlohmann::json call(const std::string& operation) const {
    std::vector<nlohmann::json> trace = session_->trace();
    for (auto it = trace.rbegin(); it != trace.rend(); ++it) {
      if ((*it)["op"] == operation) return *it;
    }
    ADD_FAILURE() << "no call of " << operation;
    return nlohmann::json::object();
  }

  const dialogue::Session& session() const { return *session_; }

  std::vector<std::string> storedProfiles() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(session_->stateDir(), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::unique_ptr<dialogue::Session> session_;
};

const std::vector<std::string> kStartUp = {"WlanOpenHandle", "WlanEnumInterfaces",
                                           "WlanGetAvailableNetworkList"};

std::vector<std::string> startUpThen(std::vector<std::string> more) {
  std::vector<std::string> all = kStartUp;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

TEST_F(ConnectCalls, ChosenNetworkIsQueriedAndJoinedWithItsSsidAndBssType) {
  EXPECT_EQ(run("1\n2\nquiet please\n2\n3\n"),
            startUpThen({"WlanSetProfile", "WlanGetNetworkBssList", "WlanConnect"}));
  nlohmann::json store = call("WlanSetProfile");
  EXPECT_EQ(store["profile_name"], "User_Profile");
  EXPECT_EQ(store["ssid"], "Library");
  EXPECT_EQ(store["authentication"], "WPA2PSK");
  EXPECT_EQ(store["overwrite"], true);
  nlohmann::json query = call("WlanGetNetworkBssList");
  EXPECT_EQ(query["ssid"], "Library");
  EXPECT_EQ(query["bss_type"], 1);
  EXPECT_EQ(query["security_enabled"], true);
  nlohmann::json connect = call("WlanConnect");
  EXPECT_EQ(connect["mode"], 0);
  EXPECT_EQ(connect["profile"], "User_Profile");
  EXPECT_EQ(connect["bss_type"], 1);
  EXPECT_EQ(connect["flags"], 1);
  for (const nlohmann::json& each : session().trace()) {
    if (each.contains("interface")) {
      EXPECT_EQ(each["interface"], 0) << each.dump();
    }
  }
}

TEST_F(ConnectCalls, TwoJoinsLeaveOneProfileDescribingTheSecond) {
  run("1\n0\ncorrect horse\n2\n1\n2\nquiet please\n2\n3\n");
  ASSERT_EQ(storedProfiles(), std::vector<std::string>{"User_Profile.xml"});
  std::string stored = testing_support::readFile(session().stateDir() + "/User_Profile.xml");
  EXPECT_NE(stored.find("<SSID><name>Library</name></SSID>"), std::string::npos);
  EXPECT_EQ(stored.find("HomeNet"), std::string::npos);
}

TEST_F(ConnectCalls, NothingReachesTheServiceWithoutAValidSecurityType) {
  EXPECT_EQ(run("1\n0\ncorrect horse\n7\n3\n"), kStartUp);
  EXPECT_TRUE(storedProfiles().empty());
}

TEST_F(ConnectCalls, NothingReachesTheServiceWithAnOverlongPassphrase) {
  EXPECT_EQ(run("1\n0\n" + std::string(32, 'p') + "\n3\n"), kStartUp);
}

TEST_F(ConnectCalls, NothingIsStoredAtEndOfInput) {
  EXPECT_EQ(run("1\n0\n"), kStartUp);
  EXPECT_EQ(run("1\n0\ncorrect horse\n"), kStartUp);
  EXPECT_TRUE(storedProfiles().empty());
}

// A refused profile must not lead to joining an older one of the same name.
TEST_F(ConnectCalls, ARefusedProfileStopsTheAttempt) {
  EXPECT_EQ(run("1\n0\nhorse\n2\n3\n"), startUpThen({"WlanSetProfile"}));
}

TEST_F(ConnectCalls, AReasonCodeFromTheStoreStopsTheAttempt) {
  useWorld({{"set_profile_reason_code", 13}});
  std::vector<std::string> calls = run("1\n0\ncorrect horse\n2\n3\n");
  EXPECT_EQ(calls, startUpThen({"WlanSetProfile"}));
  EXPECT_EQ(call("WlanSetProfile")["reason_code"], 13);
  EXPECT_TRUE(storedProfiles().empty());
}

TEST_F(ConnectCalls, NoStartUpCallAfterTheInterfaceListIsEmpty) {
  useWorld({{"interfaces", nlohmann::json::array()}});
  run("\n");
  EXPECT_EQ(session().operations(), (std::vector<std::string>{"WlanOpenHandle", "WlanEnumInterfaces"}));
}

}  // namespace
