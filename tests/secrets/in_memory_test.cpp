// SPDX-License-Identifier: MIT
// The passphrase in the running program's memory. Once the service has the
// profile, the one copy left is the simulated store's own (it keeps profiles
// in memory for the run): none in what the client read it through, built it
// into or handed over, none in what the service parsed it from, and none of a
// passphrase the store has replaced. The program waits at the menu while its
// writable memory is read through /proc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/client/dialogue.h"

namespace {

// The program started on pipes, its input written at once (so that it can
// all be read ahead), waiting where that input leaves it.
class Running {
 public:
  Running(const dialogue::Session& session, const std::string& input) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> settings;
    for (const auto& [name, value] : session.environment()) settings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = testing_support::builtProgram(WIFI_CLIENT_PATH);
    std::vector<char*> argv = testing_support::argumentVector(command);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toProgram_ = in[1];
    fromProgram_ = out[0];
    EXPECT_EQ(write(toProgram_, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  ~Running() {
    close(toProgram_);
    close(fromProgram_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // Reads the output (bounded) until it holds `text` `times` times.
  bool showed(const std::string& text, int times) {
    for (;;) {
      int seen = 0;
      for (std::size_t at = out_.find(text); at != std::string::npos;
           at = out_.find(text, at + 1)) {
        ++seen;
      }
      if (seen >= times) return true;
      pollfd fd{fromProgram_, POLLIN, 0};
      char buffer[4096];
      if (poll(&fd, 1, 10000) != 1) return false;
      ssize_t n = read(fromProgram_, buffer, sizeof buffer);
      if (n <= 0) return false;
      out_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Every writable mapping of the program's memory, one string each (none
  // where a parent may not read its child's memory). The sanitizers' shadow
  // memory (terabytes, reserved) is left out.
  std::vector<std::string> writableMemory() const {
    std::vector<std::string> regions;
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
    int memory = open(("/proc/" + std::to_string(pid_) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) return regions;
    for (std::string line; std::getline(maps, line);) {
      unsigned long start = 0, end = 0;
      char permissions[5] = {};
      if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3) continue;
      // Writable and executable: code made at run time (qemu-user's translations
      // when the program runs emulated, 128 MB), never the program's data.
      if (permissions[0] != 'r' || permissions[1] != 'w' || permissions[2] == 'x' ||
          end - start > (1ul << 30)) {
        continue;
      }
      std::string region(end - start, '\0');
      ssize_t got = pread(memory, region.data(), region.size(), static_cast<off_t>(start));
      if (got > 0) {
        region.resize(static_cast<std::size_t>(got));
        regions.push_back(std::move(region));
      }
    }
    close(memory);
    return regions;
  }

 private:
  pid_t pid_ = -1;
  int toProgram_ = -1;
  int fromProgram_ = -1;
  std::string out_;
};

// The most often any four bytes in a row of `secret` occur in `regions`: a
// copy cut short counts too, and so does any part of one that stayed.
std::size_t copies(const std::vector<std::string>& regions, const std::string& secret) {
  std::size_t most = 0;
  for (std::size_t at = 0; at + 4 <= secret.size(); ++at) {
    std::string_view piece(secret.data() + at, 4);
    std::size_t count = 0;
    for (const std::string& region : regions) {
      for (std::size_t found = region.find(piece); found != std::string::npos;
           found = region.find(piece, found + 1)) {
        ++count;
      }
    }
    most = std::max(most, count);
  }
  return most;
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
    Running program(session, joins + ending.input);
    ASSERT_TRUE(program.showed("Connected successfully", 2));
    ASSERT_TRUE(program.showed("3) Exit\n", 4));
    std::vector<std::string> memory = program.writableMemory();
    if (memory.empty()) GTEST_SKIP() << "the program's memory cannot be read here";
    EXPECT_EQ(copies(memory, second), 1u) << "copies of the passphrase beside the store's";
    EXPECT_EQ(copies(memory, first), 0u) << "the passphrase the store replaced is still there";
    EXPECT_EQ(copies(memory, ending.passphrase), 0u)
        << "the passphrase of an attempt the service never had is still there";
  }
}

}  // namespace
