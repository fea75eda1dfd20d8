// SPDX-License-Identifier: MIT
#include "supplicant_lab.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wpa_ctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>

extern char** environ;

namespace testing_support {

namespace {

constexpr int kStartBoundMs = 10000;

bool onPath(const char* program) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Starts argv with standard input and output on /dev/null (the supplicant's
// log holds nothing a test needs, and no secret belongs in a test's output).
pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string uniqueNamespace() {
  static std::atomic<int> counter{0};
  return "wifi-client-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

std::string SupplicantLab::unavailableReason() {
  if (geteuid() != 0) {
    return "needs root: creates a network namespace and runs wpa_supplicant in it";
  }
  if (!onPath("wpa_supplicant")) return "wpa_supplicant is not installed (Debian: wpasupplicant)";
  if (!onPath("ip")) return "ip is not installed (Debian: iproute2)";
  return {};
}

bool SupplicantLab::run(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    error_ = "failed: " + argv[0] + " " + argv[1] + " " + argv[2];
    return false;
  }
  return true;
}

SupplicantLab::SupplicantLab(const std::vector<std::string>& interfaces,
                             const std::string& networks)
    : controlDir_(dir_.file("ctrl")), namespace_(uniqueNamespace()) {
  if (mkdir(controlDir_.c_str(), 0755) != 0) {
    error_ = "cannot make the control directory";
    return;
  }
  if (!run({"ip", "netns", "add", namespace_})) return;
  namespaceMade_ = true;
  std::vector<std::string> command = {"ip", "netns", "exec", namespace_, "wpa_supplicant"};
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    const std::string& name = interfaces[i];
    if (!run({"ip", "-n", namespace_, "link", "add", name, "type", "veth", "peer", "name",
              "p" + name}) ||
        !run({"ip", "-n", namespace_, "link", "set", name, "up"}) ||
        !run({"ip", "-n", namespace_, "link", "set", "p" + name, "up"})) {
      return;
    }
    std::string config = "ctrl_interface=" + controlDir_ + "\nupdate_config=1\n" + networks;
    int fd = open(configPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, config.data(), config.size()) != static_cast<ssize_t>(config.size())) {
      error_ = "cannot write " + configPath(name);
      if (fd >= 0) close(fd);
      return;
    }
    close(fd);
    if (i > 0) command.push_back("-N");
    for (const std::string& arg : {std::string("-Dwired"), "-i" + name, "-c" + configPath(name)}) {
      command.push_back(arg);
    }
  }

  // Watch before starting, so that no socket appears unseen.
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, controlDir_.c_str(), IN_CREATE) < 0) {
    error_ = "inotify failed";
  } else {
    pid_ = spawn(command);
    int pidfd = pid_ < 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) {
      error_ = "cannot start wpa_supplicant";
    } else {
      waitForSockets(interfaces, watch, pidfd);
      close(pidfd);
    }
  }
  if (watch >= 0) close(watch);
}

bool SupplicantLab::waitForSockets(const std::vector<std::string>& interfaces, int watch,
                                   int pidfd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartBoundMs);
  std::vector<std::string> waiting = interfaces;
  for (;;) {
    std::erase_if(waiting, [&](const std::string& name) {
      struct stat status {};
      return stat((controlDir_ + "/" + name).c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
             request(name, "PING") == "PONG\n";
    });
    if (waiting.empty()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready[2] = {{watch, POLLIN, 0}, {pidfd, POLLIN, 0}};
    if (left.count() <= 0 || poll(ready, 2, static_cast<int>(left.count())) == 0) {
      error_ = "wpa_supplicant made no control socket for " + waiting.front() + " in time";
      return false;
    }
    if (ready[1].revents != 0) {
      error_ = "wpa_supplicant ended during start-up";
      return false;
    }
    char events[4096];
    while (read(watch, events, sizeof events) > 0) {
    }
  }
}

SupplicantLab::~SupplicantLab() {
  kill();
  if (namespaceMade_) run({"ip", "netns", "delete", namespace_});
}

std::string SupplicantLab::configPath(const std::string& interface) const {
  return dir_.file(interface + ".conf");
}

void SupplicantLab::kill() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string SupplicantLab::request(const std::string& interface, const std::string& command) const {
  wpa_ctrl* ctrl = wpa_ctrl_open((controlDir_ + "/" + interface).c_str());
  if (ctrl == nullptr) return "(no connection)";
  char reply[4096];
  std::size_t length = sizeof reply - 1;
  int status = wpa_ctrl_request(ctrl, command.c_str(), command.size(), reply, &length, nullptr);
  wpa_ctrl_close(ctrl);
  return status == 0 ? std::string(reply, length) : "(no answer)";
}

}  // namespace testing_support
