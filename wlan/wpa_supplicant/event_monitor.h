// SPDX-License-Identifier: MIT
// The interface's one monitor (an attached connection that receives the
// supplicant's events), attached at first need and kept until the
// interface closes, and the bounded waits on it. It also knows whether an
// event since the scan results were last read may have changed them.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "wlan/wlanapi.h"
#include "wlan/wpa_supplicant/control_channel.h"
#include "wlan/wpa_supplicant/ctrl_connection.h"
#include "wlan/wpa_supplicant/event.h"
#include "wlan/wpa_supplicant/signal_guard.h"

namespace wlan::wpa {

class EventMonitor {
 public:
  // The channel gives the socket and the supplicant connected to; a wait
  // ends early on a signal the guard caught.
  EventMonitor(ControlChannel& channel, const SignalGuard& guard)
      : channel_(channel), guard_(guard) {}

  // SupplicantInterface::monitor() and waitFor() (see there).
  CtrlConnection* get();
  using Decision = std::function<std::optional<ResultCode>(const Event&)>;
  ResultCode waitFor(CtrlConnection& monitor, const Deadline& deadline, const Decision& decide);

  // Attached to the supplicant now serving the socket; false, after a line
  // on standard error unless `quiet`, when it cannot be.
  bool attach(bool quiet);
  // Reads and drops the events waiting; false when the monitor failed.
  bool drain();
  // Its descriptor for a poll, -1 when there is no working monitor.
  int descriptor() const;
  // The poll saw the socket fail.
  void broke() {
    broken_ = true;
    heard_ = true;
  }
  // Whether an event (or a failure) may have changed the scan results
  // since forgetHeard().
  bool heard() const { return heard_; }
  void forgetHeard() { heard_ = false; }

 private:
  ControlChannel& channel_;
  const SignalGuard& guard_;
  std::unique_ptr<CtrlConnection> monitor_;
  unsigned long monitorFile_ = 0;
  bool heard_ = true;
  bool broken_ = false;
};

}  // namespace wlan::wpa
