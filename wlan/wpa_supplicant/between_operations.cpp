// SPDX-License-Identifier: MIT
// What an interface does between the service's operations: a thread of its
// own reads the monitor, so that the supplicant's events never pile up in
// it, and sends what was left for later (the tidying after a join, then the
// save), and reads ahead the id_strs an operation asked for. It works only
// while no operation runs; an operation waits for it to finish what it is
// sending, and stops its reading ahead.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "wlan/wpa_supplicant/supplicant_interface.h"

namespace wlan::wpa {

SupplicantInterface::Operation::Operation(SupplicantInterface& interface) : interface_(interface) {
  interface_.begin();
}

SupplicantInterface::Operation::~Operation() { interface_.end(); }

void SupplicantInterface::begin() {
  wanted_ = true;
  // Out of a wait for a reply to what it reads ahead (the pipe changes on
  // this thread alone): a supplicant killed meanwhile would hold the
  // operation for a whole request's bound.
  if (wake_[1] >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t written = ::write(wake_[1], &byte, 1);
  }
  std::lock_guard lock(mutex_);
  wanted_ = false;
  busy_ = true;
  channel_.beginOperation();
  // Out of its poll on the monitor, which the operation reads now.
  if (wake_[1] >= 0) {
    char byte = 0;
    [[maybe_unused]] ssize_t written = ::write(wake_[1], &byte, 1);
  }
}

void SupplicantInterface::end() {
  std::unique_lock lock(mutex_);
  busy_ = false;
  channel_.endOperation();
  // Taken by the thread when it finds the end: a clock read here is a
  // system call under emulation, on the caller's way to its report.
  idleSince_ = {};
  // The thread finds out by itself (see runIdle()): a wake-up sent from
  // here would be the caller's, on its way to report the outcome.
  if (idle_.joinable()) return;
  // Without the thread, what was left for later waits for the next request
  // or the close.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // The program's signals are the main thread's: the thread starts with
  // every one blocked, so that no handler ever runs on it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    idle_ = std::thread([this] { runIdle(); });
  } catch (const std::system_error&) {
    ::close(wake_[0]);
    ::close(wake_[1]);
    wake_[0] = wake_[1] = -1;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void SupplicantInterface::runIdle() {
  std::unique_lock lock(mutex_);
  bool idlePriority = false;
  for (;;) {
    // While an operation runs, it looks every kTidyDelayMs whether it has
    // ended, rather than be woken by it; what it then has to do waits that
    // long anyway (the tidying), or longer (the save). The close wakes it.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(kTidyDelayMs),
                              [this] { return stopping_ || !busy_; })) {
    }
    if (stopping_) return;
    if (idleSince_ == std::chrono::steady_clock::time_point{}) {
      idleSince_ = std::chrono::steady_clock::now();
    }
    // Started as the first operation returns (the network list), the thread
    // reads ahead at the caller's priority, which waits for a person then:
    // an operation that begins meanwhile waits for the thread to let go, and
    // at idle priority a busy processor would keep it from running, lock
    // held. Reading ahead is for that first pass alone.
    // Only after what was left for later, which is the supplicant's first.
    if (!idlePriority && networks_.aheadWanted() && later_.empty()) {
      networks_.readAhead(wanted_, wake_[0]);
    }
    const auto idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - idleSince_)
                            .count();
    int timeoutMs = -1;
    if (later_.tidyingWaiting() && idleMs < kTidyDelayMs) {
      // The caller's report first (see kTidyDelayMs).
      timeoutMs = static_cast<int>(kTidyDelayMs - idleMs);
    } else {
      sendLater(false, true);
    }
    if (timeoutMs < 0 && !later_.empty()) {  // the save, or what could not be sent
      if (idleMs >= kSaveDelayMs) {
        sendLater(true, true);
      } else {
        timeoutMs = static_cast<int>(kSaveDelayMs - idleMs);
      }
    }
    const int monitor = monitor_.descriptor();
    const bool watching = monitor >= 0;
    pollfd ready[3] = {
        {wake_[0], POLLIN, 0}, {monitor, POLLIN, 0}, {guard_.descriptor(), POLLIN, 0}};
    lock.unlock();
    // From then on, lock released, it waits for a processor nobody else
    // wants rather than take the caller's, which is about to report (the
    // priority cannot be raised again without privileges).
    if (!idlePriority) {
      sched_param none{};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
      idlePriority = true;
    }
    int count = ::poll(ready, 3, timeoutMs);
    lock.lock();
    char bytes[16];
    while (::read(wake_[0], bytes, sizeof bytes) > 0) {
    }
    // A signal that ends the session, after a join whose giving back is
    // not sent yet: sent, then the program ends.
    if (!busy_ && guard_.interrupted()) endInterrupted();
    if (busy_ || stopping_ || count <= 0 || !watching || ready[1].revents == 0) continue;
    if ((ready[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      monitor_.broke();
    } else {
      monitor_.drain();
    }
  }
}

void SupplicantInterface::stopIdle() {
  if (!idle_.joinable()) return;
  wanted_ = true;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    char byte = 0;
    [[maybe_unused]] ssize_t written = ::write(wake_[1], &byte, 1);
  }
  changed_.notify_one();
  idle_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

}  // namespace wlan::wpa
