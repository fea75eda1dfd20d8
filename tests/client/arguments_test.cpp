// SPDX-License-Identifier: MIT
// The command line, end to end: --help and --version answer without
// opening the service; anything else is refused with status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/dialogue.h"
#include "tests/client/dialogue_cases.h"
#include "tests/support/run_program.h"

namespace {

// The client run with `arguments` on the demo world; the session's trace
// shows whether the service was opened.
struct ArgumentRun {
  testing_support::ProgramRun run;
  std::vector<std::string> operations;
};

ArgumentRun runWith(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& before = {}) {
  dialogue::Session session(dialogue::world(dialogue::threeNetworks()));
  std::vector<std::string> command = before;
  for (const std::string& word : testing_support::builtProgram(WIFI_CLIENT_PATH))
    command.push_back(word);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return {testing_support::runCommand(command, "3\n", session.environment()), session.operations()};
}

TEST(Arguments, HelpIsAShortUsageOnStandardOutput) {
  ArgumentRun help = runWith({"--help"});
  EXPECT_EQ(help.run.exitStatus, 0);
  EXPECT_EQ(help.run.err, "");
  EXPECT_EQ(help.run.out.rfind("Usage: wifi-client [--help | --version]\n", 0), 0u) << help.run.out;
  for (const char* part : {"WLAN_SERVICE", "WPA_CTRL_DIR", "sim", "wifi-client(1)"}) {
    EXPECT_NE(help.run.out.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(help.operations.empty());
}

TEST(Arguments, VersionIsTheProjectsVersion) {
  ArgumentRun version = runWith({"--version"});
  EXPECT_EQ(version.run.exitStatus, 0);
  EXPECT_EQ(version.run.out, "wifi-client " WIFI_VERSION "\n");
  EXPECT_EQ(version.run.err, "");
  EXPECT_TRUE(version.operations.empty());
}

TEST(Arguments, AnAnswerThatCannotBeWrittenFails) {
  // sh -c '"$@" >/dev/full' sh <client> --version
  ArgumentRun full = runWith({"--version"}, {"sh", "-c", "\"$@\" >/dev/full", "sh"});
  EXPECT_EQ(full.run.exitStatus, 1);
}

TEST(Arguments, AnythingElseIsRefusedWithTheHint) {
  struct Case {
    std::vector<std::string> arguments;
    std::string named;
  } cases[] = {
      {{"--foo"}, "--foo"},   {{"-h"}, "-h"},
      {{"help"}, "help"},     {{""}, ""},
      {{"--"}, "--"},         {{"--help=1"}, "--help=1"},
      {{"--help", "x"}, "x"}, {{"--version", "--help"}, "--help"},
      {{"x", "--help"}, "x"},
  };
  for (const Case& c : cases) {
    ArgumentRun refused = runWith(c.arguments);
    EXPECT_EQ(refused.run.exitStatus, 2) << c.named;
    EXPECT_EQ(refused.run.out, "") << c.named;
    EXPECT_EQ(refused.run.err, "wifi-client: unrecognized argument '" + c.named +
                                   "'\nTry 'wifi-client --help' for more information.\n");
    EXPECT_TRUE(refused.operations.empty()) << c.named;
  }
}

}  // namespace
