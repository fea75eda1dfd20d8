// SPDX-License-Identifier: MIT
#include "terminal/echo.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

volatile sig_atomic_t hidden = 0;
volatile sig_atomic_t stopping = 0;  // a handler has stopped the process
termios saved;
termios quiet;
struct sigaction previous[kSignalCount];
struct sigaction previousCont;

void setTerminal(const termios& settings) { tcsetattr(STDIN_FILENO, TCSANOW, &settings); }

void onSignal(int signal);

// SA_RESTART: the read of the secret goes on after a handler has run (a stop
// and a continue), instead of failing as if the input had ended.
void catchSignal(int signal, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, old);
}

// The signals the handlers take, held back while the settings and the
// handlers change, so that none finds them half changed.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kSignals) sigaddset(&held, signal);
    sigaddset(&held, SIGCONT);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

// Puts the terminal back, then lets the signal do what it did before the
// secret was asked for. If the process lives on (a stop, then a continue),
// the typing is hidden again. The interrupted code's errno is kept.
void onSignal(int signal) {
  int interruptedErrno = errno;
  if (hidden) setTerminal(saved);
  int i = 0;
  while (kSignals[i] != signal) ++i;
  sigaction(signal, &previous[i], nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  stopping = 1;
  raise(signal);
  // Held again until this handler is back: a second Ctrl-Z typed at once
  // after the continue waits for it instead of stopping the process with
  // the typing hidden. It is taken when this handler returns.
  sigprocmask(SIG_BLOCK, &only, nullptr);
  stopping = 0;
  catchSignal(signal, onSignal, nullptr);
  if (hidden) setTerminal(quiet);
  errno = interruptedErrno;
}

// A continue after a stop that no handler saw (SIGSTOP). After a stop in
// onSignal, that handler hides the typing again once it is back.
void onContinue(int) {
  int interruptedErrno = errno;
  if (hidden && !stopping) setTerminal(quiet);
  errno = interruptedErrno;
}

}  // namespace

void hideTyping() {
  if (hidden || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  static bool registered = false;
  if (!registered) registered = std::atexit(showTyping) == 0;

  quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK));
  quiet.c_lflag |= ECHONL;
  bool quietened = false;
  {
    HeldSignals held;
    for (int i = 0; i < kSignalCount; ++i) catchSignal(kSignals[i], onSignal, &previous[i]);
    catchSignal(SIGCONT, onContinue, &previousCont);
    hidden = 1;
    quietened = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  if (!quietened) showTyping();
}

void showTyping() {
  if (!hidden) return;
  HeldSignals held;
  // Cleared first: a handler must not hide the typing again once it shows.
  hidden = 0;
  setTerminal(saved);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  sigaction(SIGCONT, &previousCont, nullptr);
}
