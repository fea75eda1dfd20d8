// SPDX-License-Identifier: MIT
// The passphrase typed at a terminal: not echoed, and the terminal's
// settings restored afterwards, on every way out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/client/dialogue.h"

namespace {

// What a job-control shell does with one job: the program runs in a process
// group of its own in the terminal's foreground, so that a stop signal stops
// it (the kernel lets none stop an orphaned process group, as the program
// would be without a shell). A byte goes to `stops` each time it stops; the
// shell ends as the program does.
[[noreturn]] void runAsJob(char** argv, char** envp, int stops) {
  pid_t job = fork();
  if (job == 0) {
    close(stops);
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  setpgid(job, job);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job) _exit(126);
    if (WIFSTOPPED(status)) {
      if (write(stops, "S", 1) != 1) _exit(126);
    } else if (WIFEXITED(status)) {
      _exit(WEXITSTATUS(status));
    } else {
      signal(WTERMSIG(status), SIG_DFL);
      raise(WTERMSIG(status));
      _exit(126);
    }
  }
}

class AtATerminal : public ::testing::Test {
 protected:
  void SetUp() override { start(false); }

  void start(bool asAJob) {
    std::vector<std::string> settings;
    for (const auto& [name, value] : session_.environment()) settings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    std::vector<std::string> command = testing_support::builtProgram(WIFI_CLIENT_PATH);
    std::vector<char*> argv = testing_support::argumentVector(command);
    int stops[2] = {-1, -1};
    if (asAJob) {
      ASSERT_EQ(pipe(stops), 0);
    }
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (asAJob) {
        close(stops[0]);
        runAsJob(argv.data(), envp.data(), stops[1]);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (asAJob) {
      close(stops[1]);
      stops_ = stops[0];
    }
  }

  void TearDown() override {
    if (job_ > 0) kill(-job_, SIGKILL);
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (stops_ >= 0) close(stops_);
  }

  // Types the terminal's suspend character (Ctrl-Z) and waits (bounded) until
  // the program has stopped.
  void suspend() {
    job_ = tcgetpgrp(master_);
    ASSERT_GT(job_, 0);
    type("\x1a");
    pollfd fd{stops_, POLLIN, 0};
    char stopped = 0;
    ASSERT_TRUE(poll(&fd, 1, 10000) == 1 && read(stops_, &stopped, 1) == 1)
        << "the program did not stop";
  }

  // Continues the stopped program, as `fg` does.
  void resume() { ASSERT_EQ(kill(-job_, SIGCONT), 0); }

  // Continues the stopped program and waits (bounded) until it has set the
  // terminal again. Made visible by packet mode, which reports a change of
  // flow control: the settings the program puts back have it on, and it is
  // turned off here while the program is stopped.
  void resumeAndAwaitTheTerminalSettings() {
    int on = 1;
    ASSERT_EQ(ioctl(master_, TIOCPKT, &on), 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(master_, &settings), 0);
    ASSERT_NE(settings.c_iflag & IXON, 0u);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
    ASSERT_EQ(tcsetattr(master_, TCSANOW, &settings), 0);
    resume();
    bool set = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!set) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{master_, POLLIN | POLLPRI, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char packet[1024];
      ssize_t n = read(master_, packet, sizeof packet);
      if (n <= 0) break;
      if (packet[0] == TIOCPKT_DATA) {
        screen_.append(packet + 1, static_cast<std::size_t>(n - 1));
      } else {
        set = (packet[0] & TIOCPKT_DOSTOP) != 0;
      }
    }
    int off = 0;
    ASSERT_EQ(ioctl(master_, TIOCPKT, &off), 0);
    ASSERT_TRUE(set) << "the program did not set the terminal after it continued";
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

  // From the security type on: the join, then Exit; the program ends well
  // and leaves the terminal echoing.
  void joinAndExit() {
    type("2\n");
    readUntil("Connected successfully");
    readUntil("3) Exit\r\n");
    type("3\n");
    int status = exitStatus();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(echoing());
  }

  // How the program ended, waited for at most 10 s (on a descriptor that
  // becomes readable when it does); one that goes on is killed, and fails.
  int exitStatus() {
    int ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    pollfd fd{ended, POLLIN, 0};
    bool exited = ended >= 0 && poll(&fd, 1, 10000) == 1;
    if (ended >= 0) close(ended);
    EXPECT_TRUE(exited) << "the program did not end";
    if (!exited) {
      if (job_ > 0) kill(-job_, SIGKILL);
      kill(pid_, SIGKILL);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }

  dialogue::Session session_{dialogue::world({{"HomeNet", 82, "WPA2PSK", "correct horse"}})};
  pid_t pid_ = -1;
  pid_t job_ = -1;  // the program's process group, when it runs as a job
  int master_ = -1;
  int stops_ = -1;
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
  joinAndExit();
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

// Ctrl-Z and `fg` at any prompt: the dialogue goes on where it was.
class AsAJob : public AtATerminal {
 protected:
  void SetUp() override { start(true); }
};

TEST_F(AsAJob, StopAndContinueAtThePassphrase) {
  readUntil("3) Exit\r\n");
  type("1\n0\n");
  readUntil("password: ");
  // Twice: the first stop must leave the handling in place for the next.
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE(stop);
    suspend();
    EXPECT_TRUE(echoing()) << "the terminal was left without echo while the program is stopped";
    resumeAndAwaitTheTerminalSettings();
    EXPECT_FALSE(echoing()) << "the typing is not hidden again";
  }
  type("correct horse\n");
  std::string shown = readUntil("2) WPA2PSK\t");
  EXPECT_TRUE(shown.find("correct horse") == std::string::npos) << "the passphrase was echoed";
  EXPECT_TRUE(echoing());
  joinAndExit();
}

// After a join, where the passphrase's handlers have come and gone.
TEST_F(AsAJob, StopAndContinueAtTheMenu) {
  readUntil("3) Exit\r\n");
  type("1\n0\ncorrect horse\n2\n");
  readUntil("Connected successfully");
  readUntil("3) Exit\r\n");
  suspend();
  EXPECT_TRUE(echoing());
  resume();
  type("2\n");
  readUntil("Disconnected successfully");
  EXPECT_TRUE(echoing());
  readUntil("3) Exit\r\n");
  type("3\n");
  int status = exitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
