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
  program.type(std::string("1\n0\n") + kPassphrase + "\n2\n");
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

}  // namespace
