// SPDX-License-Identifier: MIT
// One interface's hold on the signals that end a session (interruption.h),
// taken while the supplicant's configuration differs from what it was
// before an operation changed it: what to do once a signal came is the
// interface's (it gives the configuration back), the hold itself is here.
#pragma once

#include "wlan/wpa_supplicant/interruption.h"

namespace wlan::wpa {

class SignalGuard {
 public:
  // Once for any number of calls until release().
  void hold() {
    if (held_) return;
    interruption::hold();
    held_ = true;
  }
  void release() {
    if (!held_) return;
    held_ = false;
    interruption::release();
  }
  bool held() const { return held_; }
  // Whether a signal came while held.
  bool interrupted() const { return held_ && interruption::caught() != 0; }
  // For a wait's poll: readable once a signal came; -1 when not held.
  int descriptor() const { return held_ ? interruption::descriptor() : -1; }

  // Release once what was left for later (the giving back after a join)
  // has been sent.
  bool releaseOnceSent = false;

 private:
  bool held_ = false;
};

}  // namespace wlan::wpa
