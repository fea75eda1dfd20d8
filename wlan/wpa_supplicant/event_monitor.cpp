// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/event_monitor.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wlan::wpa {

namespace {

constexpr int kHeartbeatMs = 1000;
// The longest event the supplicant sends (its buffer), with room to spare.
constexpr std::size_t kEventBytes = 8192;

}  // namespace

int EventMonitor::descriptor() const {
  return monitor_ != nullptr && !broken_ ? monitor_->descriptor() : -1;
}

bool EventMonitor::attach(bool quiet) {
  const std::string& socketPath = channel_.socketPath();
  // A supplicant restarted since sends its events to monitors of its own.
  if (monitor_ != nullptr && !broken_ && fileOf(socketPath) == monitorFile_) return true;
  monitor_.reset();
  broken_ = false;
  heard_ = true;
  int error = 0;
  monitor_ = CtrlConnection::open(socketPath, &error);
  if (monitor_ == nullptr) {
    if (!quiet) {
      std::fprintf(stderr, "wifi-client: cannot open a second connection to %s (%s)\n",
                   socketPath.c_str(), std::strerror(error));
    }
    return false;
  }
  monitorFile_ = fileOf(socketPath);
  if (!monitor_->attach(kRequestMs)) {
    monitor_.reset();
    if (!quiet) {
      std::fprintf(stderr, "wifi-client: wpa_supplicant on %s refused to send its events\n",
                   channel_.name().c_str());
    }
    return false;
  }
  return true;
}

bool EventMonitor::drain() {
  char message[kEventBytes];
  for (;;) {
    std::size_t length = 0;
    int got = monitor_->next(message, sizeof message, &length);
    if (got == 0) return true;
    if (got < 0) {
      broke();
      return false;
    }
    if (parseEvent(std::string_view(message, length)).touchesScan) heard_ = true;
  }
}

CtrlConnection* EventMonitor::get() {
  if (!attach(false)) return nullptr;
  if (!drain() && !attach(false)) return nullptr;
  return monitor_.get();
}

ResultCode EventMonitor::waitFor(CtrlConnection& monitor, const Deadline& deadline,
                                 const Decision& decide) {
  const char* name = channel_.name().c_str();
  char message[kEventBytes];
  for (;;) {
    for (;;) {
      std::size_t length = 0;
      int got = monitor.next(message, sizeof message, &length);
      if (got == 0) break;
      if (got < 0) {
        broke();
        std::fprintf(stderr, "wifi-client: lost the event connection to wpa_supplicant on %s\n",
                     name);
        return kErrorGenFailure;
      }
      const Event event = parseEvent(std::string_view(message, length));
      if (event.touchesScan) heard_ = true;
      if (std::optional<ResultCode> result = decide(event)) return *result;
    }
    // A signal that ends the session ends the wait: the caller gives back
    // what it changed.
    if (guard_.interrupted()) return kErrorGenFailure;
    int left = deadline.left();
    if (left <= 0) return kErrorTimeout;
    pollfd watched[2] = {{monitor.descriptor(), POLLIN, 0}, {guard_.descriptor(), POLLIN, 0}};
    int count = poll(watched, 2, std::min(left, kHeartbeatMs));
    const pollfd& ready = watched[0];
    if (count > 0 && ready.revents == 0) continue;
    if (count < 0 && errno != EINTR) {
      std::fprintf(stderr, "wifi-client: waiting for wpa_supplicant on %s failed (%s)\n", name,
                   std::strerror(errno));
      return kErrorGenFailure;
    }
    if (count == 0) {
      if (deadline.left() <= 0) return kErrorTimeout;
      switch (channel_.served()) {
        case Served::kAsBefore:
          break;
        case Served::kGone:
          channel_.setAnswering(false);
          return channel_.report(Answer::kGone, "waiting for its events");
        case Served::kRestarted:
          std::fprintf(stderr,
                       "wifi-client: wpa_supplicant on %s was restarted while the client waited "
                       "for it\n",
                       name);
          return kErrorGenFailure;
      }
    } else if (count > 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      broken_ = true;
      std::fprintf(stderr, "wifi-client: lost the event connection to wpa_supplicant on %s\n",
                   name);
      return kErrorGenFailure;
    }
  }
}

}  // namespace wlan::wpa
