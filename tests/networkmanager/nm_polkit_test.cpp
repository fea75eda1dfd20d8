// SPDX-License-Identifier: MIT
// A user whom polkit makes authenticate (no local session, as over SSH): the
// program at a terminal is its own authentication agent. The scripted
// NetworkManager refuses each guarded call until the scripted polkit
// authority on the test bus has seen the agent answer for it, after the
// stand-in helper (polkit_helper.py, speaking polkit-agent-helper-1's
// protocol) told it the password was right. The real binary runs at a
// pseudo-terminal, its standard output and error on pipes of their own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/client/dialogue.h"
#include "tests/networkmanager/nm_fixture.h"
#include "tests/support/running_program.h"

namespace {

using nlohmann::json;
using testing_support::RunningProgram;
using Wait = RunningProgram::Wait;

constexpr char kModify[] = "org.freedesktop.NetworkManager.settings.modify.system";
constexpr char kControl[] = "org.freedesktop.NetworkManager.network-control";
// Every four bytes in a row unlike any other four of the passphrase's.
constexpr char kPassword[] = "Tr0ub4dor&3-Qz9x";
constexpr char kPassphrase[] = "correct horse";

std::string expected(const std::string& name) {
  return testing_support::readFile(std::string(LAB_EXPECTED) + "/" + name);
}

std::string me() {
  passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_name : "";
}

std::size_t occurrences(const std::vector<std::string>& lines, const std::string& line) {
  std::size_t seen = 0;
  for (const std::string& each : lines) seen += each == line ? 1 : 0;
  return seen;
}

class NmPolkit : public testing_support::NmFake {
 protected:
  // HomeNet on the air; the calls in `actions` guarded by polkit, which
  // offers the users of `identities` (default: this process's).
  void start(const json& actions, const json& identities = nullptr) {
    json scenario = testing_support::scenarioWith({{{"ssid", "HomeNet"}, {"strength", 92}}},
                                                  {{"HomeNet", kPassphrase}});
    scenario["polkit"] = {{"actions", actions}};
    if (!identities.is_null()) scenario["polkit"]["identities"] = identities;
    for (const char* file : {"calls.log", "store.json", "helper.log"}) {
      std::remove(dir.file(file).c_str());
    }
    NmFake::start(scenario);
  }

  std::map<std::string, std::string> environment(int connectMs = 5000) {
    return {{"DBUS_SYSTEM_BUS_ADDRESS", address()},
            {"WPA_CTRL_DIR", dir.path()},
            {"WLAN_CONNECT_TIMEOUT_MS", std::to_string(connectMs)},
            {"WLAN_POLKIT_HELPER", POLKIT_HELPER},
            {"FAKE_POLKIT_PASSWORDS", dir.write("passwords.json", json{{me(), kPassword}}.dump())},
            {"FAKE_POLKIT_HELPER_LOG", dir.file("helper.log")}};
  }

  std::vector<std::string> helperLog() const {
    return testing_support::lines(testing_support::readFile(dir.file("helper.log")));
  }

  // The start-up and the first listing, as standard output shows them.
  static std::string opening() {
    return dialogue::kStart + dialogue::kListing +
           "\nInterface 0:wlan0 (Net\nListing wireless networks..........SSID of "
           "wireless network obtained!\n" +
           listing();
  }
  static std::string listing() { return dialogue::menu({{"HomeNet", 92, "WPA2PSK", ""}}); }

  // Waits for the program's prompt for the password on its terminal.
  static void awaitPrompt(RunningProgram& program, const std::string& purpose) {
    ASSERT_TRUE(program.awaitOnTerminal("NetworkManager needs authentication to " + purpose +
                                        "; password for " + me() + ": "))
        << "the terminal showed: " << program.terminalOutput()
        << "\nstandard error: " << program.errors();
  }

  // Menu choice 1, HomeNet, its passphrase once the dialogue hides it, WPA2.
  static void typeJoin(RunningProgram& program) {
    program.type("1\n0\n");
    ASSERT_TRUE(program.typeUnseen(kPassphrase));
    program.type("2\n");
  }

  static void finish(RunningProgram& program) {
    program.type("3\n");
    ASSERT_TRUE(program.awaitEnd()) << "standard error: " << program.errors();
  }
};

TEST_F(NmPolkit, AskedAtTheTerminalTheClientJoinsAndDisconnects) {
  start({{"AddConnection", kModify}, {"ActivateConnection", kControl}, {"Disconnect", kControl}});
  // A join bound shorter than the person takes to answer: the bound counts
  // from the answer, not from the prompt.
  RunningProgram program(testing_support::builtProgram(WIFI_CLIENT_PATH), environment(1000),
                         RunningProgram::AtATerminal{});
  ASSERT_NO_FATAL_FAILURE(typeJoin(program));
  ASSERT_NO_FATAL_FAILURE(awaitPrompt(program, "store a connection for the whole system"));
  ASSERT_TRUE(program.typeUnseen(kPassword));
  ASSERT_NO_FATAL_FAILURE(awaitPrompt(program, "control the network"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(program.typeUnseen(kPassword));
  program.type("2\n");
  ASSERT_NO_FATAL_FAILURE(awaitPrompt(program, "control the network"));
  ASSERT_TRUE(program.typeUnseen(kPassword));

  Wait wait = program.waitUntilIdle();
  ASSERT_EQ(wait, Wait::idle) << program.why() << "\nstandard error: " << program.errors();
  if (testing_support::Copies kept = program.copiesInMemory(kPassword); kept.unreadable.empty()) {
    EXPECT_EQ(kept, 0u) << "copies of the password the helper was given";
  }
  EXPECT_TRUE(program.echoes());
  finish(program);

  // Standard output is the dialogue alone.
  EXPECT_EQ(program.output(), opening() + expected("connected.out") + listing() +
                                  expected("disconnected.out") + listing());
  EXPECT_EQ(program.errors(), "");
  EXPECT_EQ(program.terminalOutput().find(kPassword), std::string::npos);
  // What PAM says besides its prompts is shown there too.
  EXPECT_NE(program.terminalOutput().find("checking as PAM would\r\n"), std::string::npos);
  // Refused before the agent was there, then once more with it; from then
  // on each guarded call has the agent asked at once.
  const std::vector<std::string> calls = this->calls();
  EXPECT_EQ(occurrences(calls, "RegisterAuthenticationAgent"), 1u);
  EXPECT_EQ(occurrences(calls, "AddConnection"), 2u);
  EXPECT_EQ(occurrences(calls, "ActivateConnection"), 1u);
  EXPECT_EQ(occurrences(calls, "Disconnect"), 1u);
  EXPECT_EQ(occurrences(calls, "BeginAuthentication answered"), 3u);
  EXPECT_EQ(helperLog(), std::vector<std::string>(3, me() + " right"));
  ASSERT_EQ(store().size(), 1u);
}

// The person at the prompt does not give the password: the store fails as
// it would without an agent, with a line saying why, nothing is stored, the
// terminal echoes again and the dialogue goes on.
TEST_F(NmPolkit, AWrongPasswordOrCtrlCAtThePromptFailsTheStoreAndTheDialogueGoesOn) {
  const struct {
    const char* what;
    bool interrupt;  // Ctrl-C, else a wrong password
    const char* line;
    const char* authority;  // what the authority saw of the agent's answer
  } cases[] = {
      {"a wrong password", false, "failed: the password is probably wrong",
       "BeginAuthentication failed org.freedesktop.PolicyKit1.Error.Failed"},
      {"Ctrl-C", true, "was cancelled",
       "BeginAuthentication failed org.freedesktop.PolicyKit1.Error.Cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start({{"AddConnection", kModify}, {"ActivateConnection", kControl}});
    RunningProgram program(testing_support::builtProgram(WIFI_CLIENT_PATH), environment(),
                           RunningProgram::AtATerminal{});
    ASSERT_NO_FATAL_FAILURE(typeJoin(program));
    ASSERT_NO_FATAL_FAILURE(awaitPrompt(program, "store a connection for the whole system"));
    if (c.interrupt) {
      ASSERT_TRUE(program.awaitEchoOff());
      program.interrupt();
    } else {
      ASSERT_TRUE(program.typeUnseen("not the password"));
    }
    Wait wait = program.waitUntilIdle();
    ASSERT_EQ(wait, Wait::idle) << program.why() << "\nstandard error: " << program.errors();
    EXPECT_TRUE(program.echoes());
    finish(program);

    const std::vector<std::string> err = testing_support::lines(program.errors());
    ASSERT_EQ(err.size(), 2u) << program.errors();
    EXPECT_EQ(err[0], "wifi-client: the authentication as " + me() + " " + c.line);
    EXPECT_NE(err[1].find("refused storing profile \"User_Profile\": not authorized"),
              std::string::npos);
    EXPECT_EQ(err[1].find("run it at a terminal"), std::string::npos) << "at a terminal";
    EXPECT_EQ(program.output(), opening() + dialogue::kAllPrompts +
                                    "\nProfile refused by the WLAN service, error code 5, "
                                    "reason code 524302" +
                                    listing());
    EXPECT_EQ(occurrences(calls(), c.authority), 1u);
    EXPECT_EQ(occurrences(calls(), "AddConnection"), 2u);
    EXPECT_TRUE(store().empty());
    EXPECT_EQ(program.terminalOutput().find("not the password"), std::string::npos);
    TearDown();
  }
}

// polkit offers several users whose password would do (the members of
// sudo, say): the person chooses, as with pkttyagent, and the helper is run
// for the one chosen.
TEST_F(NmPolkit, ThePersonChoosesWhosePasswordAmongThoseOffered) {
  start({{"AddConnection", kModify}}, {65534, getuid()});
  passwd* entry = getpwuid(65534);
  if (entry == nullptr) GTEST_SKIP() << "no user 65534 here";
  const std::string nobody = entry->pw_name;
  RunningProgram program(testing_support::builtProgram(WIFI_CLIENT_PATH), environment(),
                         RunningProgram::AtATerminal{});
  ASSERT_NO_FATAL_FAILURE(typeJoin(program));
  ASSERT_TRUE(program.awaitOnTerminal(
      "NetworkManager needs authentication to store a connection for the whole system; as which "
      "user?\r\n  1. " +
      nobody + "\r\n  2. " + me() + "\r\nuser (1-2): "))
      << nlohmann::json(program.terminalOutput()).dump();
  program.type("2\n");
  ASSERT_TRUE(program.awaitOnTerminal("password for " + me() + ": ")) << program.terminalOutput();
  ASSERT_TRUE(program.typeUnseen(kPassword));
  ASSERT_EQ(program.waitUntilIdle(), Wait::idle) << program.why();
  finish(program);
  EXPECT_EQ(program.output(), opening() + expected("connected.out") + listing());
  EXPECT_EQ(helperLog(), std::vector<std::string>{me() + " right"});
}

// Input from a pipe: nobody to ask. No agent is registered, and the line
// says what would do.
TEST_F(NmPolkit, WithNoTerminalNothingIsAskedAndTheLineSaysWhatWouldDo) {
  start({{"AddConnection", kModify}});
  testing_support::ProgramRun run = testing_support::runProgram(
      WIFI_CLIENT_PATH, std::string("1\n0\n") + kPassphrase + "\n2\n3\n", environment());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, opening() + dialogue::kAllPrompts +
                         "\nProfile refused by the WLAN service, error code 5, reason code "
                         "524302" +
                         listing());
  const std::vector<std::string> err = testing_support::lines(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_NE(err[0].find(std::string("it needs the polkit permission ") + kModify),
            std::string::npos);
  EXPECT_NE(err[0].find("; run it at a terminal or as root"), std::string::npos) << err[0];
  EXPECT_EQ(occurrences(calls(), "RegisterAuthenticationAgent"), 0u);
  EXPECT_EQ(occurrences(calls(), "AddConnection"), 1u);
  EXPECT_TRUE(helperLog().empty());
}

}  // namespace
