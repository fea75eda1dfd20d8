// SPDX-License-Identifier: MIT
// The whole console dialogue, end to end: the real binary on the simulated
// service, a world file, scripted standard input, and standard output
// compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/client/dialogue_cases.h"

namespace {

using dialogue::Case;
using dialogue::Network;

class Dialogue : public ::testing::TestWithParam<Case> {};

TEST_P(Dialogue, PrintsExactly) {
  const Case& c = GetParam();
  dialogue::Session session(c.world);
  testing_support::ProgramRun run = session.run(c.input, c.environment);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, c.expected);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(StartUp, Dialogue, ::testing::ValuesIn(dialogue::startUpCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Menu, Dialogue, ::testing::ValuesIn(dialogue::menuCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Connect, Dialogue, ::testing::ValuesIn(dialogue::connectCases()),
                         caseName);

using dialogue::world;

const std::vector<Network>& kThree = dialogue::threeNetworks();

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

using dialogue::startUpThen;
const std::vector<std::string> kStartUp = startUpThen();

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

// "CorpNet\0" is refused without a call, so nothing is stored and plain
// "CorpNet" is not joined in its place.
TEST_F(ConnectCalls, NothingReachesTheServiceForAnSsidWithAZeroByte) {
  useWorld({{"networks",
             {{{"ssid_hex", "436f72704e657400"}, {"signal_quality", 70}},
              {{"ssid", "CorpNet"}, {"signal_quality", 60}}}}});
  // The line typed ahead as a passphrase reaches the menu instead.
  EXPECT_EQ(run("1\n0\nanything goes\n2\n3\n"), startUpThen({"WlanDisconnect"}));
  EXPECT_TRUE(storedProfiles().empty());
}

TEST_F(ConnectCalls, NoStartUpCallAfterTheInterfaceListIsEmpty) {
  useWorld({{"interfaces", nlohmann::json::array()}});
  run("\n");
  EXPECT_EQ(session().operations(),
            (std::vector<std::string>{"WlanOpenHandle", "WlanEnumInterfaces"}));
}

}  // namespace
