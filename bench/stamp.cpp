// SPDX-License-Identifier: MIT
// stamp: runs a program between pipes and writes, on its own standard
// output, one line per thing that happened, each with the wall-clock time
// (CLOCK_REALTIME, the clock of wpa_supplicant's -t log) at which stamp saw
// it:
//
//   <seconds>.<microseconds> start <pid>   just before the program is started
//   <seconds>.<microseconds> in <n>        input line n handed to the program
//   <seconds>.<microseconds> out <text>    a line the program wrote (the time
//                                          of the read that brought it)
//   <seconds>.<microseconds> end <status>  the program ended
//
// Input lines are counted, never copied: they may hold a passphrase.
// Standard input is handed on as it comes; `--on TEXT REPLY` also hands
// REPLY (and a line feed) to the program the first time an output line
// holds TEXT, as a script would without the delay of a shell noticing it.
// The program's standard error is stamp's own. Where the program echoes a
// secret it was handed (wpa_cli echoes its commands), the text in the
// environment variable STAMP_MASK, when set, shows as <secret> in out lines;
// the program does not get that variable.
//
// Usage: stamp [--on TEXT REPLY]... PROGRAM [ARG]...
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Trigger {
  std::string text;
  std::string reply;
  bool fired = false;
};

timespec now() {
  timespec at{};
  clock_gettime(CLOCK_REALTIME, &at);
  return at;
}

void stampLine(const char* what, const std::string& rest, const timespec& at = now()) {
  std::printf("%lld.%06ld %s %s\n", static_cast<long long>(at.tv_sec), at.tv_nsec / 1000, what,
              rest.c_str());
  std::fflush(stdout);
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class Runner {
 public:
  Runner(int toChild, int fromChild, std::vector<Trigger> triggers)
      : toChild_(toChild), fromChild_(fromChild), triggers_(std::move(triggers)) {}

  // Until the program closes its output.
  void run() {
    bool inputOpen = true;
    while (fromChild_ >= 0) {
      pollfd fds[2] = {{fromChild_, POLLIN, 0}, {inputOpen ? 0 : -1, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        std::perror("stamp: poll");
        return;
      }
      if (fds[0].revents != 0) readOutput();
      if (inputOpen && fds[1].revents != 0) inputOpen = forwardInput();
    }
    if (!pendingOutput_.empty()) {
      mask(&pendingOutput_);
      stampLine("out", pendingOutput_);
    }
  }

  void setMask(std::string secret) { secret_ = std::move(secret); }

 private:
  void mask(std::string* line) const {
    if (secret_.empty()) return;
    static constexpr std::string_view kShown = "<secret>";
    for (std::size_t at = 0; (at = line->find(secret_, at)) != std::string::npos;) {
      line->replace(at, secret_.size(), kShown);
      at += kShown.size();
    }
  }

  void readOutput() {
    char buffer[4096];
    ssize_t n = read(fromChild_, buffer, sizeof buffer);
    // Every line that came in this read came at this time, whatever the
    // stamping of the lines before it in the read takes: a program that
    // writes several lines at once is not stamped later for each.
    const timespec arrived = now();
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      close(fromChild_);
      fromChild_ = -1;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        pendingOutput_.push_back(buffer[i]);
        continue;
      }
      mask(&pendingOutput_);
      stampLine("out", pendingOutput_, arrived);
      for (Trigger& trigger : triggers_) {
        if (!trigger.fired && pendingOutput_.find(trigger.text) != std::string::npos) {
          trigger.fired = true;
          handOn(trigger.reply + "\n");
          closeInputWhenDone();
        }
      }
      pendingOutput_.clear();
    }
  }

  // False once standard input has ended; the program's input ends with it.
  bool forwardInput() {
    char buffer[4096];
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      inputEnded_ = true;
      closeInputWhenDone();
      return false;
    }
    handOn(std::string(buffer, static_cast<std::size_t>(n)));
    std::memset(buffer, 0, sizeof buffer);
    return true;
  }

  void handOn(std::string text) {
    if (toChild_ >= 0 && writeAll(toChild_, text.data(), text.size())) {
      for (char c : text) {
        if (c == '\n') stampLine("in", std::to_string(++inputLines_));
      }
    }
    std::fill(text.begin(), text.end(), '\0');
  }

  // The program's input ends with standard input, but not before every
  // reply has been handed on.
  void closeInputWhenDone() {
    if (!inputEnded_ || toChild_ < 0) return;
    for (const Trigger& trigger : triggers_) {
      if (!trigger.fired) return;
    }
    close(toChild_);
    toChild_ = -1;
  }

  int toChild_;
  int fromChild_;
  std::vector<Trigger> triggers_;
  std::string pendingOutput_;
  std::string secret_;
  int inputLines_ = 0;
  bool inputEnded_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Trigger> triggers;
  int first = 1;
  while (first + 2 < argc && std::strcmp(argv[first], "--on") == 0) {
    triggers.push_back({argv[first + 1], argv[first + 2]});
    first += 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: stamp [--on TEXT REPLY]... PROGRAM [ARG]...\n");
    return 2;
  }
  std::string secret;
  if (const char* text = std::getenv("STAMP_MASK")) secret = text;
  unsetenv("STAMP_MASK");
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0) {
    std::perror("stamp: pipe");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  timespec started{};
  clock_gettime(CLOCK_REALTIME, &started);
  pid_t child = fork();
  if (child < 0) {
    std::perror("stamp: fork");
    return 2;
  }
  if (child == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    dup2(input[0], 0);
    dup2(output[1], 1);
    close(input[0]);
    close(input[1]);
    close(output[0]);
    close(output[1]);
    execvp(argv[first], argv + first);
    std::perror("stamp: exec");
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  std::printf("%lld.%06ld start %d\n", static_cast<long long>(started.tv_sec),
              started.tv_nsec / 1000, static_cast<int>(child));
  std::fflush(stdout);

  Runner runner(input[1], output[0], std::move(triggers));
  runner.setMask(std::move(secret));
  runner.run();
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  stampLine("end", std::to_string(code));
  return code;
}
