// SPDX-License-Identifier: MIT
// lab-tty: a person at a terminal, for the radio lab (runs as root inside the
// VM). Starts PROGRAM as the user UID:GID (no supplementary groups) in a
// session of its own whose controlling terminal and standard input are a
// new pty; its standard output and standard error stay this program's, so
// the dialogue is captured apart from what the terminal shows.
//
//   lab-tty UID GID SCREEN SECRETS PROGRAM [ARG...]
//
// - This program's standard input is typed on the terminal as it comes (the
//   dialogue's lines); its end is typed as the terminal's end-of-file.
// - SECRETS is a FIFO: each line written to it is typed only once the
//   terminal's echo is off (as a person types a password at a prompt that
//   hides it), seen from the master side with tcgetattr.
// - SCREEN gets everything the terminal shows.
// Exit status: PROGRAM's (128 + N for signal N); 125 when it cannot start.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool echoOff(int master) {
  termios t{};
  return tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) == 0;
}

[[noreturn]] void child(int master, const char* slaveName, uid_t uid, gid_t gid, char** argv) {
  close(master);
  if (setsid() < 0) _exit(125);
  int slave = open(slaveName, O_RDWR);
  if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) < 0) _exit(125);
  if (fchown(slave, uid, gid) < 0 || dup2(slave, STDIN_FILENO) < 0) _exit(125);
  if (slave != STDIN_FILENO) close(slave);
  if (setgroups(0, nullptr) < 0 || setgid(gid) < 0 || setuid(uid) < 0) _exit(125);
  execvp(argv[0], argv);
  std::perror(argv[0]);
  _exit(125);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: lab-tty UID GID SCREEN SECRETS PROGRAM [ARG...]\n");
    return 125;
  }
  const auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  const auto gid = static_cast<gid_t>(std::strtoul(argv[2], nullptr, 10));
  int screen = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Read and write: the FIFO never reaches its end when a writer closes it.
  int secrets = open(argv[4], O_RDWR | O_NONBLOCK | O_CLOEXEC);
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (screen < 0 || secrets < 0 || master < 0 || grantpt(master) < 0 || unlockpt(master) < 0) {
    std::perror("lab-tty");
    return 125;
  }
  std::string slaveName = ptsname(master);
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) child(master, slaveName.c_str(), uid, gid, argv + 5);

  std::string pending;  // secret lines not yet typed
  bool input = true;
  int status = 0;
  for (;;) {
    pid_t ended = waitpid(pid, &status, WNOHANG);
    pollfd fds[3] = {{master, POLLIN, 0}, {secrets, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // While a secret waits for the echo to go off, the terminal's mode is
    // looked at every 10 ms (a mode change makes no event on the master).
    int n = poll(fds, input ? 3 : 2, ended ? 0 : pending.empty() ? 200 : 10);
    if (n < 0 && errno != EINTR) break;
    char buffer[4096];
    bool shown = false;
    if (n > 0 && (fds[0].revents & POLLIN)) {
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        shown = true;
        writeAll(screen, buffer, static_cast<size_t>(got));
      }
    }
    if (ended && !shown) break;
    if (n > 0 && (fds[1].revents & POLLIN)) {
      ssize_t got = read(secrets, buffer, sizeof buffer);
      if (got > 0) {
        pending.append(buffer, static_cast<size_t>(got));
        std::fill(buffer, buffer + got, '\0');
      }
    }
    if (input && n > 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
      ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got > 0) {
        writeAll(master, buffer, static_cast<size_t>(got));
      } else if (got == 0) {
        termios t{};
        char eof = tcgetattr(master, &t) == 0 ? static_cast<char>(t.c_cc[VEOF]) : '\4';
        writeAll(master, &eof, 1);
        input = false;
      }
    }
    size_t line = pending.find('\n');
    if (line != std::string::npos && echoOff(master)) {
      writeAll(master, pending.data(), line + 1);
      // no copy of the typed secret stays behind in this process
      std::fill(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(line + 1), '\0');
      pending.erase(0, line + 1);
    }
  }
  std::fill(pending.begin(), pending.end(), '\0');
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
