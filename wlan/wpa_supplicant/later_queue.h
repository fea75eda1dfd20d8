// SPDX-License-Identifier: MIT
// The work an operation leaves for later, so that it does not hold up the
// caller's report: the tidying after a join (the networks it disabled
// enabled again), then one SAVE_CONFIG for all the changes made until then.
// It is posted a moment after the operation has returned (by the thread
// between operations), at the next request, or when the interface closes,
// whichever comes first, and only to the supplicant it was meant for.
#pragma once

#include <string>
#include <vector>

#include "wlan/wpa_supplicant/control_channel.h"
#include "wlan/wpa_supplicant/save_bar.h"

namespace wlan::wpa {

// How long the interface is idle before a save left for later is sent (so
// that storing a profile and joining it, which follow each other at once,
// save once).
inline constexpr int kSaveDelayMs = 1000;
// How long the interface is idle before the tidying left for later is sent
// between operations: the caller writes its report of the operation just
// returned meanwhile, and the supplicant, which would work on the tidying
// on the same processors at once, leaves that write alone. The next
// request, the close or a signal that ends the session sends it sooner.
inline constexpr int kTidyDelayMs = 50;

class LaterQueue {
 public:
  LaterQueue(ControlChannel& channel, SaveBar& bar) : channel_(channel), bar_(bar) {}

  // SupplicantInterface's postLater(), saveLater(), dropSave(),
  // saveWaiting(), dropLater() (see there).
  void postLater(std::string command, std::string step, bool refusalIsQuiet, bool needed);
  void saveLater(std::string refusedLine);
  void dropSave();
  bool saveWaiting() const;
  void dropLater();
  bool empty() const { return later_.empty(); }
  // Whether anything but the save is still to be sent.
  bool tidyingWaiting() const;

  // Posts what was left for later, stopping at a save unless `withSave`.
  // Between operations (`idle`) only to the supplicant connected to, and a
  // request that cannot be sent leaves it and the rest, unsaid, for the
  // next operation, which finds out what became of the supplicant. True
  // when it went through the queue (nothing stopped it early).
  bool send(bool withSave, bool idle);
  // The supplicant it was meant for is gone: what was not sent yet bars
  // the save like a request lost, and goes.
  void forget();

 private:
  struct Later {
    std::string command;
    ControlChannel::Posted posted;
  };
  ControlChannel& channel_;
  SaveBar& bar_;
  std::vector<Later> later_;
};

}  // namespace wlan::wpa
