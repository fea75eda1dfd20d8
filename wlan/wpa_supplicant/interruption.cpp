// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace wlan::wpa::interruption {

namespace {

constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

volatile sig_atomic_t caughtSignal = 0;
int pipeEnds[2] = {-1, -1};
int holds = 0;
volatile sig_atomic_t active = 0;  // a hold is on
struct sigaction previous[kSignalCount];

void ending(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  kill(getpid(), signal);
}

int indexOf(int signal) {
  int i = 0;
  while (i < kSignalCount - 1 && kSignals[i] != signal) ++i;
  return i;
}

void onSignal(int signal) {
  if (active == 0) {
    // Reached through a handler put on top of ours while a hold was on
    // (the passphrase prompt's), which passes the signal on to what it
    // found: it does what it did before the hold.
    sigaction(signal, &previous[indexOf(signal)], nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    return;
  }
  // The second ends the program at once, whatever is left to give back.
  if (caughtSignal != 0) ending(signal);
  const int interruptedErrno = errno;
  caughtSignal = signal;
  char byte = 0;
  [[maybe_unused]] ssize_t written = ::write(pipeEnds[1], &byte, 1);
  errno = interruptedErrno;
}

// Held back while the handlers change, so that none finds them half set.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

void hold() {
  HeldSignals held;
  if (holds++ > 0) return;
  if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeEnds[0] = pipeEnds[1] = -1;
    return;  // the signals keep their dispositions: nothing would see them
  }
  // SA_RESTART: a read of the menu's input goes on; the service ends the
  // program once it has given the configuration back.
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  active = 1;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kSignals[i], &action, &previous[i]);
    // A signal the program was started ignoring (a hang-up under nohup)
    // stays ignored: it would not have ended the program either.
    if (previous[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &previous[i], nullptr);
  }
}

void release() {
  HeldSignals held;
  if (holds == 0 || --holds > 0 || pipeEnds[0] < 0) return;
  active = 0;
  for (int i = 0; i < kSignalCount; ++i) {
    // A handler put on top of ours since stays: it passes the signal on to
    // ours, which then does what was done before the hold.
    struct sigaction now {};
    sigaction(kSignals[i], nullptr, &now);
    if (now.sa_handler == onSignal) sigaction(kSignals[i], &previous[i], nullptr);
  }
}

int caught() { return caughtSignal; }

int descriptor() { return holds > 0 ? pipeEnds[0] : -1; }

void endAsSignalled() {
  const int signal = caughtSignal != 0 ? caughtSignal : SIGTERM;
  // First through whatever takes the signal now: a handler put on top of
  // ours since (the passphrase prompt's, which puts the terminal's echo
  // back) passes it on to ours, which ends the program, a signal having
  // been caught already.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  if (caughtSignal != 0) raise(signal);
  ending(signal);
  // Another thread may have the signal unblocked and take it; this one
  // waits for the end.
  for (;;) ::pause();
}

}  // namespace wlan::wpa::interruption
