// SPDX-License-Identifier: MIT
#include "wlan/dbus/polkit_agent.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

namespace wlan::dbus {

namespace {

constexpr char kAuthority[] = "org.freedesktop.PolicyKit1";
constexpr char kAuthorityPath[] = "/org/freedesktop/PolicyKit1/Authority";
constexpr char kAuthorityInterface[] = "org.freedesktop.PolicyKit1.Authority";
constexpr char kAgentInterface[] = "org.freedesktop.PolicyKit1.AuthenticationAgent";
constexpr char kAgentPath[] = "/org/wifi_client/PolkitAgent";
constexpr char kFailed[] = "org.freedesktop.PolicyKit1.Error.Failed";
constexpr char kCancelled[] = "org.freedesktop.PolicyKit1.Error.Cancelled";
constexpr int kRegisterMs = 10000;
// A password longer than this is refused rather than cut.
constexpr std::size_t kSecretMax = 512;

// Where distributions put polkit's helper (Debian 12: the first).
constexpr const char* kHelpers[] = {
    "/usr/lib/polkit-1/polkit-agent-helper-1",
    "/usr/libexec/polkit-agent-helper-1",
    "/usr/lib/policykit-1/polkit-agent-helper-1",
    "/usr/libexec/polkit-1/polkit-agent-helper-1",
};

// WLAN_POLKIT_HELPER, or the first helper installed.
std::string helperPath() {
  const char* set = std::getenv("WLAN_POLKIT_HELPER");
  if (set != nullptr && *set != '\0') return set;
  for (const char* path : kHelpers) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// Field 22 of the process's stat file: the start time in clock ticks since
// boot, which polkit compares with its own look at /proc/PID/stat. Read from
// the main thread's entry (/proc/self/task/PID/stat), whose start is the
// process's: /proc/self/stat itself an emulator such as qemu-user answers
// with a start time of its own reckoning, a tick off, which polkit refuses.
// The command (field 2, in parentheses) may hold spaces and parentheses.
bool startTime(std::uint64_t* ticks) {
  std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  // Field 3 (the state) is the first after the command; 22 is the 20th.
  for (int i = 3; i < 22; ++i) rest >> field;
  return static_cast<bool>(rest >> *ticks);
}

// What the signals do while a person is asked: Ctrl-C cancels the
// authentication (the read it interrupts fails with EINTR); a hang-up, quit
// or termination puts the terminal back and ends the program as it would
// have; a stop is not taken with the echo off; a helper that has ended
// does not end the program through SIGPIPE.
volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t hiddenFd = -1;
termios visible;

void onInterrupt(int) { interrupted = 1; }

void onEnding(int signal) {
  if (hiddenFd >= 0) tcsetattr(hiddenFd, TCSANOW, &visible);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

class Attention {
 public:
  Attention() {
    interrupted = 0;
    take(SIGINT, onInterrupt, 0);
    for (std::size_t i = 0; i < kEnding; ++i) take(kEndingSignals[i], onEnding, SA_RESETHAND);
    take(SIGTSTP, SIG_IGN, 0);
    take(SIGPIPE, SIG_IGN, 0);
  }
  ~Attention() {
    for (std::size_t i = 0; i < taken_; ++i) sigaction(signals_[i], &before_[i], nullptr);
  }
  Attention(const Attention&) = delete;
  Attention& operator=(const Attention&) = delete;

 private:
  static constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
  static constexpr std::size_t kEnding = sizeof kEndingSignals / sizeof kEndingSignals[0];
  // No SA_RESTART: the read a person is asked at must end on Ctrl-C.
  void take(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    signals_[taken_] = signal;
    sigaction(signal, &action, &before_[taken_]);
    ++taken_;
  }
  int signals_[6] = {};
  struct sigaction before_[6];
  std::size_t taken_ = 0;
};

enum class Got { kLine, kEnded, kInterrupted, kTooLong };

// The controlling terminal, where the person is asked.
class Terminal {
 public:
  Terminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    show();
    if (fd_ >= 0) close(fd_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool opened() const { return fd_ >= 0; }

  void say(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR && !interrupted) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // The echo off (the newline still shows), until show().
  void hide() {
    termios quiet{};
    if (tcgetattr(fd_, &quiet) != 0) return;
    visible = quiet;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK));
    quiet.c_lflag |= ECHONL;
    hiddenFd = fd_;
    if (tcsetattr(fd_, TCSANOW, &quiet) != 0) hiddenFd = -1;
  }
  void show() {
    if (hiddenFd < 0) return;
    tcsetattr(fd_, TCSANOW, &visible);
    hiddenFd = -1;
  }

  // A line typed, its newline included, into `buffer`; *length its bytes.
  // One longer than `size` is read to its end and refused.
  Got line(char* buffer, std::size_t size, std::size_t* length) {
    *length = 0;
    bool tooLong = false;
    for (;;) {
      if (interrupted) return Got::kInterrupted;
      char* into = buffer + *length;
      std::size_t room = size - *length;
      char scratch[64];
      if (room == 0) {
        tooLong = true;
        into = scratch;
        room = sizeof scratch;
      }
      ssize_t n = read(fd_, into, room);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        explicit_bzero(scratch, sizeof scratch);
        return Got::kEnded;
      }
      bool ended = std::memchr(into, '\n', static_cast<std::size_t>(n)) != nullptr;
      if (into == scratch) {
        explicit_bzero(scratch, sizeof scratch);
      } else {
        *length += static_cast<std::size_t>(n);
      }
      if (ended) return tooLong ? Got::kTooLong : Got::kLine;
    }
  }

 private:
  int fd_;
};

// polkit-agent-helper-1 run for one user: the cookie and the answers go to
// its standard input, its requests ("PAM_PROMPT_ECHO_OFF Password: ") and
// its verdict ("SUCCESS", "FAILURE") come from its standard output, a line
// each. Its standard error (PAM's complaints) is not the dialogue's.
class Helper {
 public:
  ~Helper() { end(); }

  bool start(const std::string& path, const std::string& user) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTSTP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string program = path;
    std::string name = user;
    char* argv[] = {program.data(), name.data(), nullptr};
    int failed = posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (failed != 0) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  bool send(const char* bytes, std::size_t size) {
    while (size > 0) {
      ssize_t n = write(in_, bytes, size);
      if (n < 0 && errno == EINTR && !interrupted) continue;
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  Got line(std::string* line) {
    for (;;) {
      std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        *line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return Got::kLine;
      }
      if (interrupted) return Got::kInterrupted;
      char chunk[512];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Got::kEnded;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Its input closed ends its conversation with PAM; one cancelled is ended.
  void end() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
    if (pid_ <= 0) return;
    if (interrupted) kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

// The users polkit will take the password of, from BeginAuthentication's
// identities (a(sa{sv})); groups and unknown users are left out.
int readUsers(sd_bus_message* m, std::vector<std::string>* users) {
  int r = sd_bus_message_enter_container(m, 'a', "(sa{sv})");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
    const char* kind = nullptr;
    r = sd_bus_message_read(m, "s", &kind);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
    bool user = r >= 0 && kind != nullptr && std::strcmp(kind, "unix-user") == 0;
    long uid = -1;
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      r = sd_bus_message_read(m, "s", &key);
      char type = 0;
      const char* contents = nullptr;
      if (r >= 0) r = sd_bus_message_peek_type(m, &type, &contents);
      if (r >= 0 && key != nullptr && std::strcmp(key, "uid") == 0 && contents != nullptr &&
          (std::strcmp(contents, "u") == 0 || std::strcmp(contents, "i") == 0)) {
        std::uint32_t value = 0;
        r = sd_bus_message_read(m, "v", contents, &value);
        if (r >= 0) uid = static_cast<long>(value);
      } else if (r >= 0) {
        r = sd_bus_message_skip(m, "v");
      }
      if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0 && user && uid >= 0) {
      passwd entry{};
      passwd* found = nullptr;
      char names[4096];
      if (getpwuid_r(static_cast<uid_t>(uid), &entry, names, sizeof names, &found) == 0 &&
          found != nullptr) {
        users->push_back(found->pw_name);
      }
    }
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

bool isPasswordPrompt(std::string prompt) {
  while (!prompt.empty() && prompt.back() == ' ') prompt.pop_back();
  for (char& c : prompt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return prompt == "password:";
}

using Outcome = PolkitAgent::Outcome;

// One authentication, from the choice of user to the helper's verdict.
Outcome authenticate(const std::string& header, const std::vector<std::string>& users,
                     const std::string& cookie, std::string* who) {
  Terminal tty;
  if (!tty.opened()) {
    std::fprintf(stderr, "wifi-client: %s, and there is no terminal to ask on\n", header.c_str());
    return Outcome::kUnavailable;
  }
  if (users.empty()) {
    std::fprintf(stderr, "wifi-client: %s, but polkit names no user who may give it\n",
                 header.c_str());
    return Outcome::kUnavailable;
  }
  const std::string helper = helperPath();
  if (helper.empty()) {
    std::fprintf(stderr,
                 "wifi-client: %s, but polkit's helper polkit-agent-helper-1 is not installed\n",
                 header.c_str());
    return Outcome::kUnavailable;
  }
  Attention attention;
  std::string user = users.front();
  bool headed = false;
  if (users.size() > 1) {
    // As pkttyagent does: the person says whose password they know.
    std::string list = header + "; as which user?\n";
    for (std::size_t i = 0; i < users.size(); ++i) {
      list += "  " + std::to_string(i + 1) + ". " + users[i] + "\n";
    }
    list += "user (1-" + std::to_string(users.size()) + "): ";
    tty.say(list);
    char answer[64];
    std::size_t length = 0;
    Got got = tty.line(answer, sizeof answer, &length);
    if (got == Got::kInterrupted) {
      tty.say("\n");
      *who = user;
      return Outcome::kCancelled;
    }
    std::string typed(answer, length);
    char* rest = nullptr;
    unsigned long chosen = std::strtoul(typed.c_str(), &rest, 10);
    if (got != Got::kLine || chosen < 1 || chosen > users.size() ||
        (rest != nullptr && *rest != '\n')) {
      std::fprintf(stderr, "wifi-client: no such user among those offered\n");
      return Outcome::kFailed;
    }
    user = users[chosen - 1];
    headed = true;
  }
  *who = user;
  Helper run;
  if (!run.start(helper, user)) {
    std::fprintf(stderr, "wifi-client: cannot run %s: %s\n", helper.c_str(), std::strerror(errno));
    return Outcome::kUnavailable;
  }
  std::string first = cookie + "\n";
  if (!run.send(first.data(), first.size())) return Outcome::kFailed;
  for (;;) {
    std::string request;
    Got got = run.line(&request);
    if (got == Got::kInterrupted) {
      tty.say("\n");
      return Outcome::kCancelled;
    }
    if (got != Got::kLine) return Outcome::kFailed;
    if (request == "SUCCESS") return Outcome::kAuthenticated;
    if (request == "FAILURE") return Outcome::kFailed;
    std::size_t space = request.find(' ');
    std::string kind = request.substr(0, space);
    std::string text = space == std::string::npos ? std::string() : request.substr(space + 1);
    if (kind == "PAM_ERROR_MSG" || kind == "PAM_TEXT_INFO") {
      tty.say(text + "\n");
      continue;
    }
    const bool hidden = kind == "PAM_PROMPT_ECHO_OFF";
    if (!hidden && kind != "PAM_PROMPT_ECHO_ON") continue;
    std::string prompt = hidden && isPasswordPrompt(text) ? "password for " + user + ": " : text;
    tty.say(headed ? prompt : header + "; " + prompt);
    headed = true;
    // The answer, newline and all, goes to the helper as it was typed: the
    // one copy of it this program makes.
    char secret[kSecretMax];
    std::size_t length = 0;
    if (hidden) tty.hide();
    got = tty.line(secret, sizeof secret, &length);
    tty.show();
    bool sent = got == Got::kLine && run.send(secret, length);
    explicit_bzero(secret, sizeof secret);
    if (got == Got::kInterrupted) {
      tty.say("\n");
      return Outcome::kCancelled;
    }
    if (got == Got::kTooLong) {
      std::fprintf(stderr, "wifi-client: that was longer than %zu bytes; not tried\n",
                   kSecretMax - 1);
      return Outcome::kFailed;
    }
    if (!sent) return Outcome::kFailed;
  }
}

}  // namespace

const sd_bus_vtable PolkitAgent::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("BeginAuthentication", "sssa{ss}sa(sa{sv})", "", PolkitAgent::onBegin,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CancelAuthentication", "s", "", PolkitAgent::onCancel,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

bool PolkitAgent::personPresent() {
  if (!isatty(STDIN_FILENO)) return false;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

PolkitAgent::~PolkitAgent() {
  // polkit forgets an agent whose connection closes; the object goes with
  // the next request, after what ended this one is reported.
  bus_.retire(std::move(object_));
}

bool PolkitAgent::start(const Deadline& deadline, BusError* error) {
  std::uint64_t ticks = 0;
  if (!startTime(&ticks)) {
    *error = BusError::unreadable("the start time of this process is not in /proc/self/stat");
    return false;
  }
  if (!bus_.ownerOf(kAuthority, deadline, &authority_, error)) return false;
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(bus_.get(), &slot, kAgentPath, kAgentInterface, kVtable, this);
  if (r < 0) {
    *error = BusError::fromErrno(r);
    return false;
  }
  object_.reset(slot);
  const char* locale = std::getenv("LC_ALL");
  if (locale == nullptr || *locale == '\0') locale = std::getenv("LC_MESSAGES");
  if (locale == nullptr || *locale == '\0') locale = std::getenv("LANG");
  if (locale == nullptr || *locale == '\0') locale = "C";
  Message reply;
  return bus_.call(deadline.capped(std::chrono::milliseconds(kRegisterMs)), authority_.c_str(),
                   kAuthorityPath, kAuthorityInterface, "RegisterAuthenticationAgent", &reply,
                   error, "(sa{sv})ss", "unix-process", 3, "pid", "u",
                   static_cast<std::uint32_t>(getpid()), "start-time", "t", ticks, "uid", "i",
                   static_cast<std::int32_t>(getuid()), locale, kAgentPath);
}

Deadline PolkitAgent::since(const Deadline& deadline, std::chrono::milliseconds span) const {
  if (outcome_ == Outcome::kNone) return deadline;
  return deadline.atLeast(ended_ + span);
}

int PolkitAgent::onBegin(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto* agent = static_cast<PolkitAgent*>(self);
  const char* sender = sd_bus_message_get_sender(m);
  if (agent == nullptr || sender == nullptr || agent->authority_ != sender) {
    return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "only polkit may ask");
  }
  const char* action = nullptr;
  const char* message = nullptr;
  const char* icon = nullptr;
  const char* cookie = nullptr;
  std::vector<std::string> users;
  int r = sd_bus_message_read(m, "sss", &action, &message, &icon);
  if (r >= 0) r = sd_bus_message_skip(m, "a{ss}");
  if (r >= 0) r = sd_bus_message_read(m, "s", &cookie);
  if (r >= 0) r = readUsers(m, &users);
  if (r < 0 || action == nullptr || message == nullptr || cookie == nullptr) {
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "cannot read the request");
  }
  std::string user;
  Outcome outcome = authenticate(agent->describe_(action, message), users, cookie, &user);
  agent->outcome_ = outcome;
  agent->ended_ = Deadline::Clock::now();
  switch (outcome) {
    case Outcome::kAuthenticated:
      return sd_bus_reply_method_return(m, "");
    case Outcome::kCancelled:
      std::fprintf(stderr, "wifi-client: the authentication as %s was cancelled\n", user.c_str());
      return sd_bus_error_set(error, kCancelled, "cancelled at the terminal");
    case Outcome::kFailed:
      if (!user.empty()) {
        std::fprintf(stderr,
                     "wifi-client: the authentication as %s failed: the password is probably "
                     "wrong\n",
                     user.c_str());
      }
      return sd_bus_error_set(error, kFailed, "authentication failed");
    case Outcome::kNone:
    case Outcome::kUnavailable:
      break;
  }
  return sd_bus_error_set(error, kFailed, "nobody could be asked");
}

int PolkitAgent::onCancel(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto* agent = static_cast<PolkitAgent*>(self);
  const char* sender = sd_bus_message_get_sender(m);
  if (agent == nullptr || sender == nullptr || agent->authority_ != sender) {
    return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "only polkit may ask");
  }
  // An authentication is done with before the bus is dispatched again, so
  // none is under way to withdraw.
  return sd_bus_reply_method_return(m, "");
}

}  // namespace wlan::dbus
