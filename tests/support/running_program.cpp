// SPDX-License-Identifier: MIT
#include "tests/support/running_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/support/run_program.h"

namespace testing_support {

namespace {

// Whether a failure to read a program's /proc files is a refusal: a
// parent may not look into its child here.
bool refused(int error) { return error == EACCES || error == EPERM; }

// A file of /proc read whole (they are small); empty where it cannot be,
// with `error` set.
std::string procFile(pid_t pid, const char* name, int* error = nullptr) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
  std::string text;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  ssize_t n = -1;
  if (fd >= 0) {
    char buffer[512];
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (error != nullptr) *error = n < 0 ? errno : 0;
  if (fd >= 0) close(fd);
  return text;
}

// The number of read(2) for the program as the kernel runs it: that of the
// architecture of the executable it runs, which for a program emulated by
// qemu-user is the emulator, a program of this machine. -1 for an
// architecture not listed here; -2 where the executable cannot be read,
// with `error` set.
long readCallOf(pid_t pid, int* error) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  *error = errno;
  if (fd < 0) return -2;
  unsigned char header[20] = {};
  ssize_t got = read(fd, header, sizeof header);
  *error = errno;
  close(fd);
  if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header,
                                                                "\x7f"
                                                                "ELF",
                                                                4) != 0) {
    return -2;
  }
  const bool wide = header[4] == 2;  // ELFCLASS64
  const bool little = header[5] == 1;
  const unsigned machine = little ? header[18] | header[19] << 8 : header[19] | header[18] << 8;
  switch (machine) {
    case 62:  // x86-64; its 32-bit ABI, x32, marks its calls
      return wide ? 0 : 0x40000000;
    case 183:  // arm64
    case 243:  // RISC-V
    case 258:  // LoongArch
      return 63;
    case 3:   // i386
    case 40:  // 32-bit ARM
    case 20:  // PowerPC
    case 21:  // 64-bit PowerPC
    case 22:  // s390
    case 2:   // SPARC
    case 43:  // 64-bit SPARC
    case 4:   // m68k
    case 15:  // PA-RISC
    case 42:  // SuperH
      return 3;
    case 8:  // MIPS: o32, or n64
      return wide ? 5000 : 4003;
    default:
      return -1;
  }
}

}  // namespace

RunningProgram::RunningProgram(std::vector<std::string> command,
                               const std::map<std::string, std::string>& environment) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> settings;
  for (const auto& [name, value] : environment) settings.push_back(name + "=" + value);
  std::vector<char*> envp = argumentVector(settings);
  std::vector<char*> argv = argumentVector(command);
  int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  toProgram_ = in[1];
  fromProgram_ = out[0];
  fcntl(fromProgram_, F_SETFL, O_NONBLOCK);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + command[0]);
  }
}

RunningProgram::RunningProgram(std::vector<std::string> command,
                               const std::map<std::string, std::string>& environment, AtATerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string name = ptsname(master);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // In a session of its own, the terminal opened first becomes its
  // controlling terminal (glibc starts the session before the file actions).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, name.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> settings;
  for (const auto& [setting, value] : environment) settings.push_back(setting + "=" + value);
  std::vector<char*> envp = argumentVector(settings);
  std::vector<char*> argv = argumentVector(command);
  int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  close(err[1]);
  toProgram_ = master;
  fromProgram_ = out[0];
  errorsFrom_ = err[0];
  terminal_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  for (int fd : {toProgram_, fromProgram_, errorsFrom_}) fcntl(fd, F_SETFL, O_NONBLOCK);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + command[0]);
  }
}

RunningProgram::~RunningProgram() {
  close(toProgram_);
  close(fromProgram_);
  if (terminal_ >= 0) close(terminal_);
  if (errorsFrom_ >= 0) close(errorsFrom_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void RunningProgram::type(const std::string& input) {
  for (std::size_t done = 0; done < input.size();) {
    ssize_t n = write(toProgram_, input.data() + done, input.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the program's input cannot be written");
    done += static_cast<std::size_t>(n);
  }
}

namespace {

// What is there to read from `fd` (non-blocking) now; true at its end.
bool drain(int fd, std::string* into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into->append(buffer, static_cast<std::size_t>(n));
    } else {
      // A terminal's master side says EIO once the program's side is closed.
      if (n == 0 || (n < 0 && errno == EIO)) return true;
      if (errno != EINTR) return false;
    }
  }
}

}  // namespace

void RunningProgram::readOutput() {
  if (drain(fromProgram_, &out_)) outputEnded_ = true;
  // The terminal's output is read as it comes, so that the program never
  // waits for room on it.
  if (terminal_ >= 0) {
    drain(toProgram_, &screen_);
    if (drain(errorsFrom_, &err_)) errorsEnded_ = true;
  }
}

bool RunningProgram::awaitOnTerminal(const std::string& text, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    readOutput();
    std::size_t at = screen_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Once the program has closed its output and its errors it has ended,
    // and its terminal shows nothing more.
    if (outputEnded_ && errorsEnded_) return false;
    pollfd fds[] = {{toProgram_, POLLIN, 0},
                    {outputEnded_ ? -1 : fromProgram_, POLLIN, 0},
                    {errorsEnded_ ? -1 : errorsFrom_, POLLIN, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
}

bool RunningProgram::awaitEnd(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    readOutput();
    if (outputEnded_ && (terminal_ < 0 || errorsEnded_)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[] = {{terminal_ >= 0 ? toProgram_ : -1, POLLIN, 0},
                    {outputEnded_ ? -1 : fromProgram_, POLLIN, 0},
                    {errorsEnded_ || terminal_ < 0 ? -1 : errorsFrom_, POLLIN, 0}};
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
}

bool RunningProgram::echoes() const {
  termios settings{};
  return tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

bool RunningProgram::awaitEchoOff(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Nothing tells of a change of the terminal's settings: looked at again
  // shortly, as the program turns the echo off right after its prompt.
  int pauseMs = 1;
  while (echoes()) {
    readOutput();
    if (Clock::now() >= deadline) return false;
    pollfd fd{toProgram_, POLLIN, 0};
    poll(&fd, 1, pauseMs);
    pauseMs = std::min(pauseMs * 2, 16);
  }
  return true;
}

bool RunningProgram::typeUnseen(const std::string& secret, int timeoutMs) {
  if (!awaitEchoOff(timeoutMs)) return false;
  type(secret + "\n");
  return true;
}

std::string RunningProgram::activity() {
  // The pipe first: once it is empty it stays so, as only this process
  // writes to it; a read(2) seen before that could be one woken by input
  // that is read by the time the pipe is looked at.
  int unread = 0;
  if (ioctl(terminal_ >= 0 ? terminal_ : toProgram_, FIONREAD, &unread) != 0) {
    return "with an input pipe that cannot be asked";
  }
  if (unread > 0) return "with " + std::to_string(unread) + " bytes of input still to read";
  const std::string proc = "/proc/" + std::to_string(pid_);
  int error = 0;
  if (readCall_ == -2) readCall_ = readCallOf(pid_, &error);
  if (readCall_ == -2) {
    cannotLook_ = refused(error);
    return "where " + proc + "/exe cannot be read: " + std::strerror(error);
  }
  // "NR arg0 ..." for a task asleep in a system call, "running" for one
  // that runs, "-1 ..." for one stopped outside a call.
  std::string call = procFile(pid_, "syscall", &error);
  if (call.empty()) {
    cannotLook_ = refused(error);
    return "where " + proc + "/syscall cannot be read: " + std::strerror(error);
  }
  while (!call.empty() && call.back() == '\n') call.pop_back();
  if (call == "running") return "running";
  long number = 0;
  char fd[32] = {};
  if (std::sscanf(call.c_str(), "%ld %31s", &number, fd) != 2) return "in \"" + call + "\"";
  if (number == -1) return "stopped outside a system call";
  // Where read(2)'s number is not known, the wait channel tells a read from
  // a pipe (pipe_wait, pipe_read, anon_pipe_read as the kernel grew).
  bool reading = readCall_ >= 0 ? number == readCall_
                                : procFile(pid_, "wchan").find("pipe_") != std::string::npos;
  if (!reading || std::strcmp(fd, "0x0") != 0) {
    return "in system call " + std::to_string(number) + " with first argument " + fd;
  }
  return "";
}

RunningProgram::Wait RunningProgram::waitUntilIdle(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int pauseMs = 1;
  for (;;) {
    std::size_t before = out_.size();
    readOutput();
    std::string doing = activity();
    if (doing.empty()) {
      readOutput();  // it prints nothing more until it is given input
      why_.clear();
      return Wait::idle;
    }
    why_ = "the program is " + doing;
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid_) {
      readOutput();
      why_ = "the program ended";
      return Wait::ended;
    }
    if (cannotLook_) return Wait::cannotLook;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      why_ += ", still, after " + std::to_string(timeoutMs) + " ms";
      return Wait::timedOut;
    }
    // Nothing tells when a task goes to sleep in read(2): its output is the
    // one event to wait on, and without any it is looked at again shortly.
    if (out_.size() > before) pauseMs = 1;
    int pause = static_cast<int>(std::min<long long>(pauseMs, left.count()));
    pollfd fd{fromProgram_, POLLIN, 0};
    poll(&fd, outputEnded_ ? 0 : 1, pause);
    pauseMs = std::min(pauseMs * 2, 16);
  }
}

Copies RunningProgram::copiesInMemory(const std::string& secret) {
  if (std::string doing = activity(); !doing.empty()) {
    throw std::logic_error("a program's memory read before it is idle (it is " + doing +
                           "): waitUntilIdle first");
  }
  Copies copies = copiesInMemoryOf(pid_, secret, {4, 1});
  // Nothing could have moved it; should something have (a signal), the
  // count would not tell of one point in its run.
  std::string doing = activity();
  if (!doing.empty()) {
    throw std::runtime_error("the program went on while its memory was read: it is " + doing);
  }
  return copies;
}

}  // namespace testing_support
