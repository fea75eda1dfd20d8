// SPDX-License-Identifier: MIT
// A person gives up while the program changes wpa_supplicant's
// configuration (Ctrl-C, a closed terminal, a shutdown): the supplicant
// gets its configuration back as it was, nothing is saved, and the program
// ends as the signal ends it. The supplicant is a scripted one that keeps
// its networks as the real one does: SELECT_NETWORK disables every other,
// SAVE_CONFIG writes them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "tests/support/fake_supplicant.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::FakeReply;

struct Network {
  std::string ssid;
  bool disabled;
  std::string idStr;  // as GET_NETWORK answers it; empty: FAIL
};
using Networks = std::map<int, Network>;

std::string describe(const Networks& networks) {
  std::ostringstream text;
  for (const auto& [id, network] : networks) {
    text << id << ' ' << network.ssid << (network.disabled ? " disabled" : " enabled") << "; ";
  }
  return text.str();
}

// The user's networks: net1 disabled, the others enabled.
const Networks kUsers = {
    {0, {"net0", false, {}}}, {1, {"net1", true, {}}}, {2, {"net2", false, {}}}};

class Configured {
 public:
  // `silent`: a request it never answers.
  explicit Configured(std::string silent = {}) : silent_(std::move(silent)) {}

  FakeReply operator()(const std::string& command) {
    std::lock_guard lock(mutex_);
    if (command == silent_) return FakeReply::none();
    auto is = [&](const char* prefix) { return command.rfind(prefix, 0) == 0; };
    auto idAfter = [&](std::size_t at) { return std::stoi(command.substr(at)); };
    if (command == "PING") return {"PONG\n"};
    if (command == "SCAN") {
      return {"OK\n", {"<3>CTRL-EVENT-SCAN-STARTED ", "<3>CTRL-EVENT-SCAN-RESULTS "}};
    }
    if (is("BSS ")) {
      return testing_support::bss(
          {{0, "02:00:00:00:00:01", "HomeNet", -58, "0x0411", "[WPA2-PSK-CCMP][ESS]"}}, command);
    }
    if (is("LIST_NETWORKS")) {
      std::vector<std::string> lines;
      for (const auto& [id, network] : running_) {
        lines.push_back(std::to_string(id) + "\t" + network.ssid + "\tany\t" +
                        (network.disabled ? "[DISABLED]" : ""));
      }
      return testing_support::listNetworks(lines, command);
    }
    if (is("GET_NETWORK ")) {
      auto network = running_.find(idAfter(12));
      if (network == running_.end() || network->second.idStr.empty()) return {"FAIL\n"};
      return {network->second.idStr};
    }
    if (command == "ADD_NETWORK") {
      running_[3] = {"HomeNet", true, {}};
      return {"3\n"};
    }
    if (is("SET_NETWORK ")) {
      auto network = running_.find(idAfter(12));
      if (network == running_.end()) return {"FAIL\n"};
      if (command.find(" id_str ") != std::string::npos) network->second.idStr = "\"User_Profile\"";
      return {"OK\n"};
    }
    if (is("REMOVE_NETWORK ")) return {running_.erase(idAfter(15)) == 1 ? "OK\n" : "FAIL\n"};
    if (is("SELECT_NETWORK ")) {
      const int id = idAfter(15);
      for (auto& [other, network] : running_) network.disabled = other != id;
      return {"OK\n"};  // and no outcome: the join waits
    }
    if (command == "ENABLE_NETWORK all") {
      for (auto& entry : running_) entry.second.disabled = false;
      return {"OK\n"};
    }
    if (is("DISABLE_NETWORK ")) {
      auto network = running_.find(idAfter(16));
      if (network == running_.end()) return {"FAIL\n"};
      network->second.disabled = true;
      return {"OK\n"};
    }
    if (command == "SAVE_CONFIG") {
      saved_ = running_;
      return {"OK\n"};
    }
    if (command == "DISCONNECT") return {"OK\n"};
    if (command == "STATUS") return {"wpa_state=SCANNING\n"};
    return {"UNKNOWN COMMAND\n"};
  }

  std::string running() {
    std::lock_guard lock(mutex_);
    return describe(running_);
  }
  std::string saved() {
    std::lock_guard lock(mutex_);
    return describe(saved_);
  }

 private:
  std::mutex mutex_;
  std::string silent_;
  Networks running_ = kUsers;
  Networks saved_ = kUsers;
};

struct Given {
  const char* what;
  int signal;
  std::string at;  // sent as the supplicant gets this request, before it answers
  // A second signal once it has this one (empty: none), which a request it
  // never answers (`silent`) holds the giving back at.
  std::string secondAt;
  std::string silent;
  Networks running;  // as the supplicant has them after the program ended
};

void PrintTo(const Given& given, std::ostream* os) { *os << given.what; }

class GivenUp : public ::testing::TestWithParam<Given> {};

TEST_P(GivenUp, LeavesTheConfigurationAsItWas) {
  const Given& given = GetParam();
  testing_support::TempDir dir;
  auto configured = std::make_shared<Configured>(given.silent);
  // Signalled by the supplicant before it answers, so that the signal is
  // there before the program can take another step.
  std::promise<pid_t> started;
  std::shared_future<pid_t> program = started.get_future().share();
  testing_support::FakeSupplicant supplicant(
      dir.file("wlan0"), [configured, program, &given](const std::string& command) {
        if (command == given.at || (!given.secondAt.empty() && command == given.secondAt)) {
          if (program.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
            kill(program.get(), given.signal);
          }
        }
        return (*configured)(command);
      });
  ASSERT_TRUE(supplicant.ready());
  auto signalling = [&](pid_t running) { started.set_value(running); };
  testing_support::ProgramRun run =
      testing_support::runProgram(WIFI_CLIENT_PATH, "1\n0\nsupplicant words\n2\n3\n",
                                  {{"WLAN_SERVICE", "wpa_supplicant"},
                                   {"WPA_CTRL_DIR", dir.path()},
                                   {"WLAN_SCAN_TIMEOUT_MS", "2000"},
                                   {"WLAN_CONNECT_TIMEOUT_MS", "30000"}},
                                  40000, signalling);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.signal, given.signal) << run.err;
  EXPECT_EQ(configured->running(), describe(given.running));
  EXPECT_EQ(configured->saved(), describe(kUsers));
}

Networks withProfile() {
  Networks networks = kUsers;
  networks[3] = {"HomeNet", true, {}};  // as the store made it
  return networks;
}

INSTANTIATE_TEST_SUITE_P(
    Supplicant, GivenUp,
    ::testing::Values(
        Given{"InterruptedWhileJoining", SIGINT, "SELECT_NETWORK 3", {}, {}, withProfile()},
        Given{"HungUpWhileJoining", SIGHUP, "SELECT_NETWORK 3", {}, {}, withProfile()},
        Given{"TerminatedWhileJoining", SIGTERM, "SELECT_NETWORK 3", {}, {}, withProfile()},
        Given{"InterruptedWhileStoring", SIGINT, "SET_NETWORK 3 proto RSN", {}, {}, kUsers},
        // The giving back held by a supplicant that does not answer: a
        // second signal ends the program at once, with the others still
        // disabled (nothing saved).
        Given{"InterruptedTwice",
              SIGINT,
              "SELECT_NETWORK 3",
              "DISCONNECT",
              "DISCONNECT",
              {{0, {"net0", true, {}}},
               {1, {"net1", true, {}}},
               {2, {"net2", true, {}}},
               {3, {"HomeNet", false, {}}}}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
