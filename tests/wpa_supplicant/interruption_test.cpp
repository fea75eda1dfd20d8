// SPDX-License-Identifier: MIT
// How the signals caught while the supplicant's configuration is changed
// meet the program's other dispositions: one it was started ignoring, and a
// handler put on top of the service's while it holds them (the passphrase
// prompt's, which puts the terminal back and passes the signal on). Each
// case runs in a child of its own, whose end the test reads.
#include "wlan/wpa_supplicant/interruption.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

namespace interruption = wlan::wpa::interruption;

// The child's exit status, or 128 + the signal that ended it.
int inChild(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool readable(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return poll(&watched, 1, 0) == 1;
}

// A handler of the prompt's kind: notes that it ran, then lets the signal do
// what it found in place.
volatile sig_atomic_t onTopRan = 0;
struct sigaction underneath {};
void onTop(int signal) {
  onTopRan = 1;
  sigaction(signal, &underneath, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  struct sigaction again {};
  again.sa_handler = onTop;
  sigaction(signal, &again, &underneath);
}
void putOnTop(int signal) {
  struct sigaction action {};
  action.sa_handler = onTop;
  sigaction(signal, &action, &underneath);
}

TEST(Interruption, ASignalStartedIgnoredStaysIgnored) {
  EXPECT_EQ(0, inChild([]() -> int {
              signal(SIGHUP, SIG_IGN);
              interruption::hold();
              raise(SIGHUP);
              const bool caught = interruption::caught() != 0;
              interruption::release();
              raise(SIGHUP);
              return caught ? 1 : 0;
            }));
}

TEST(Interruption, TheEndGoesThroughAHandlerPutOnTopAndEndsAsTheSignal) {
  // The prompt's handler put on top during the hold sees the signal both
  // when it is caught and when the program ends, and the end names it.
  EXPECT_EQ(128 + SIGINT, inChild([]() -> int {
              interruption::hold();
              putOnTop(SIGINT);
              raise(SIGINT);
              if (interruption::caught() != SIGINT || !readable(interruption::descriptor()))
                return 1;
              onTopRan = 0;
              interruption::endAsSignalled();
            }));
  EXPECT_EQ(3, inChild([]() -> int {
              interruption::hold();
              putOnTop(SIGTERM);
              raise(SIGTERM);
              onTopRan = 0;
              // the top handler's note is the exit status if it ran at the end
              struct sigaction noting {};
              noting.sa_handler = [](int) { _exit(onTopRan ? 3 : 4); };
              underneath = noting;
              interruption::endAsSignalled();
            }));
}

TEST(Interruption, AHandlerPutOnTopOutlivesTheHoldAndThenEndsTheProgram) {
  // Released while the prompt's handler is on top: it stays, and a signal
  // it passes on to the service's does what was done before the hold.
  EXPECT_EQ(128 + SIGINT, inChild([]() -> int {
              interruption::hold();
              putOnTop(SIGINT);
              interruption::release();
              struct sigaction now {};
              sigaction(SIGINT, nullptr, &now);
              if (now.sa_handler != onTop) return 1;
              raise(SIGINT);
              return interruption::caught() != 0 ? 2 : 3;
            }));
}

}  // namespace
