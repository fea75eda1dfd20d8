#include "terminal/echo.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

volatile sig_atomic_t hidden = 0;
termios saved;
termios quiet;
struct sigaction previous[kSignalCount];
struct sigaction previousCont;

void setTerminal(const termios& settings) { tcsetattr(STDIN_FILENO, TCSANOW, &settings); }

void onSignal(int signal);

void catchSignal(int signal, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, old);
}

// Puts the terminal back, then lets the signal do what it did before the
// secret was asked for. If the process lives on (a stop, then a continue),
// the typing is hidden again.
void onSignal(int signal) {
  if (hidden) setTerminal(saved);
  int i = 0;
  while (kSignals[i] != signal) ++i;
  sigaction(signal, &previous[i], nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  catchSignal(signal, onSignal, nullptr);
  if (hidden) setTerminal(quiet);
}

void onContinue(int) {
  if (hidden) setTerminal(quiet);
}

}  // namespace

void hideTyping() {
  if (hidden || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  static bool registered = false;
  if (!registered) registered = std::atexit(showTyping) == 0;

  quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK));
  quiet.c_lflag |= ECHONL;
  for (int i = 0; i < kSignalCount; ++i) catchSignal(kSignals[i], onSignal, &previous[i]);
  catchSignal(SIGCONT, onContinue, &previousCont);
  hidden = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) showTyping();
}

void showTyping() {
  if (!hidden) return;
  setTerminal(saved);
  hidden = 0;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  sigaction(SIGCONT, &previousCont, nullptr);
}
