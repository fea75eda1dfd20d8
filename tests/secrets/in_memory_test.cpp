// SPDX-License-Identifier: MIT
// The passphrase in the running program's memory. Once the service has the
// profile, the one copy left is the simulated store's own (it keeps profiles
// in memory for the run): none in what the client read it through, built it
// into or handed over, none in what the service parsed it from, and none of a
// passphrase the store has replaced. Its writable memory is read through
// /proc while it waits at the menu: blocked reading its input, all of it read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/client/dialogue.h"
#include "tests/support/running_program.h"

namespace {

using testing_support::RunningProgram;
using Wait = RunningProgram::Wait;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t seen = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++seen;
  }
  return seen;
}

TEST(InMemory, OnlyTheStoreKeepsThePassphrase) {
  // Any passphrase joins, so the world holds none; every four characters in a
  // row of each are unlike any other four of any other.
  const std::string first = "Jx4#Tq8!Rw2@Lp6%Hm0^Kv5&Dz3*Ns";
  const std::string second = "Yc7Gb1Fe9Ua2Wo8Ix3Sd";
  const std::string joins = "1\n0\n" + first + "\n2\n1\n0\n" + second + "\n2\n";  // shorter
  // Typed last, after the joins: attempts that end before the service has a
  // profile. Nothing of their passphrase may stay.
  const std::string tooLong = "Qh5(Mj8)Bt3[Ck6]Ef1{Gu4}Ay9=Pn2;Xs7";
  const std::string unused = "Lo8&Vy2#Ie5%";
  const struct {
    const char* what;
    std::string input;
    std::string passphrase;
  } endings[] = {
      {"refused as too long", "1\n0\n" + tooLong + "\n", tooLong},
      {"given up at the security type", "1\n0\n" + unused + "\n9\n", unused},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.what);
    dialogue::Session session(dialogue::world({{"HomeNet", 82, "WPA2PSK", ""}}));
    RunningProgram program(testing_support::builtProgram(WIFI_CLIENT_PATH), session.environment());
    program.type(joins + ending.input);
    // Read where all that was typed leaves it: two joins, then the menu
    // again, waiting for a choice.
    Wait wait = program.waitUntilIdle();
    if (wait == Wait::cannotLook) GTEST_SKIP() << program.why();
    ASSERT_EQ(wait, Wait::idle) << program.why();
    ASSERT_EQ(occurrences(program.output(), "Connected successfully"), 2u);
    ASSERT_EQ(occurrences(program.output(), "3) Exit\n"), 4u);
    testing_support::Copies kept = program.copiesInMemory(second);
    if (!kept.unreadable.empty()) GTEST_SKIP() << "the program's memory: " << kept.unreadable;
    EXPECT_EQ(kept, 1u) << "copies of the passphrase beside the store's";
    EXPECT_EQ(program.copiesInMemory(first), 0u)
        << "the passphrase the store replaced is still there";
    EXPECT_EQ(program.copiesInMemory(ending.passphrase), 0u)
        << "the passphrase of an attempt the service never had is still there";
  }
}

// The wait a look into a program's memory rests on: it ends where the
// program waits for input it has not been given, not where some text
// appeared. Each program marks a file on its way to where the wait is to
// end, after a pause that a wait for its output would not see.
TEST(RunningProgramWait, EndsOnlyWhereTheProgramWaitsForInput) {
  const struct {
    const char* what;
    const char* script;  // $1: the file to mark
    const char* input;
    int timeoutMs;
    Wait expected;
  } cases[] = {
      {"a menu, then a pause", "printf 'menu\\n'; sleep 0.3; : >\"$1\"; read choice", "", 60000,
       Wait::idle},
      {"input read ahead, then a pause", "read a; read b; sleep 0.3; : >\"$1\"; read c", "1\n2\n",
       60000, Wait::idle},
      {"input that ends it", "read a; : >\"$1\"", "1\n", 60000, Wait::ended},
      {"asleep, not reading", ": >\"$1\"; exec sleep 60", "", 500, Wait::timedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const std::string marker = dir.file("marked");
    RunningProgram program({"/bin/sh", "-c", c.script, "sh", marker}, {});
    program.type(c.input);
    Wait wait = program.waitUntilIdle(c.timeoutMs);
    if (wait == Wait::cannotLook) GTEST_SKIP() << program.why();
    EXPECT_EQ(wait, c.expected) << program.why();
    EXPECT_TRUE(std::filesystem::exists(marker));
    if (wait != Wait::idle) {
      EXPECT_THROW(program.copiesInMemory("not looked for"), std::logic_error);
    }
  }
}

}  // namespace
