// The passphrase typed at a terminal: not echoed, and the terminal's
// settings restored afterwards, on every way out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/client/dialogue.h"

namespace {

class AtATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> settings;
    for (const auto& [name, value] : session_.environment()) settings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      char* argv[] = {const_cast<char*>(WIFI_CLIENT_PATH), nullptr};
      execve(WIFI_CLIENT_PATH, argv, envp.data());
      _exit(127);
    }
  }

  void TearDown() override {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Everything the terminal shows until `text` appears (bounded).
  std::string readUntil(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text, shown_) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{master_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[1024];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t at = screen_.find(text, shown_);
    EXPECT_NE(at, std::string::npos) << "never shown: " << text;
    std::string part = screen_.substr(
        shown_, at == std::string::npos ? std::string::npos : at + text.size() - shown_);
    shown_ = at == std::string::npos ? screen_.size() : at + text.size();
    return part;
  }

  void type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  bool echoing() {
    termios settings{};
    EXPECT_EQ(tcgetattr(master_, &settings), 0);
    return (settings.c_lflag & ECHO) != 0;
  }

  int exitStatus() {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }

  dialogue::Session session_{dialogue::world({{"HomeNet", 82, "WPA2PSK", "correct horse"}})};
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
  std::size_t shown_ = 0;
};

TEST_F(AtATerminal, PassphraseIsNotEchoedAndEchoComesBack) {
  readUntil("3) Exit\r\n");
  type("1\n");
  readUntil("preferred network: ");
  type("0\n");
  readUntil("password: ");
  EXPECT_FALSE(echoing());
  type("correct horse\n");
  std::string shown = readUntil("2) WPA2PSK\t");
  EXPECT_TRUE(shown.find("correct horse") == std::string::npos) << "the passphrase was echoed";
  EXPECT_TRUE(echoing());
  type("2\n");
  readUntil("Connected successfully");
  readUntil("3) Exit\r\n");
  type("3\n");
  int status = exitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(echoing());
}

class SignalledAtATerminal : public AtATerminal, public ::testing::WithParamInterface<int> {};

TEST_P(SignalledAtATerminal, EchoComesBack) {
  readUntil("3) Exit\r\n");
  type("1\n0\n");
  readUntil("password: ");
  ASSERT_FALSE(echoing());
  kill(pid_, GetParam());
  int status = exitStatus();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam());
  EXPECT_TRUE(echoing());
}

INSTANTIATE_TEST_SUITE_P(AtThePassphrase, SignalledAtATerminal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST_F(AtATerminal, EchoComesBackAtEndOfInputAtThePassphrase) {
  readUntil("3) Exit\r\n");
  type("1\n0\n");
  readUntil("password: ");
  type("\x04");  // Ctrl-D: end of input
  int status = exitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(echoing());
}

}  // namespace
