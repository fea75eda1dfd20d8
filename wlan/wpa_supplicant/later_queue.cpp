// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/later_queue.h"

#include <algorithm>

namespace wlan::wpa {

namespace {

bool isSave(const std::string& command) { return command == "SAVE_CONFIG"; }

}  // namespace

void LaterQueue::postLater(std::string command, std::string step, bool refusalIsQuiet,
                           bool needed) {
  // Before the save, which is to write what they change.
  auto save = std::find_if(later_.begin(), later_.end(),
                           [](const Later& later) { return isSave(later.command); });
  later_.insert(save, {std::move(command), {std::move(step), refusalIsQuiet, {}, needed}});
}

void LaterQueue::saveLater(std::string refusedLine) {
  auto waiting = std::find_if(later_.begin(), later_.end(),
                              [](const Later& later) { return isSave(later.command); });
  if (waiting != later_.end()) {
    if (!refusedLine.empty()) waiting->posted.refusedLine = std::move(refusedLine);
    // Last: it writes what the others change.
    std::rotate(waiting, waiting + 1, later_.end());
    return;
  }
  // FAIL: the configuration does not allow saving (update_config); said
  // only where the line was given.
  later_.push_back({"SAVE_CONFIG", {"SAVE_CONFIG", refusedLine.empty(), std::move(refusedLine)}});
}

bool LaterQueue::saveWaiting() const {
  return std::any_of(later_.begin(), later_.end(),
                     [](const Later& later) { return isSave(later.command); });
}

bool LaterQueue::tidyingWaiting() const {
  return std::any_of(later_.begin(), later_.end(),
                     [](const Later& later) { return !isSave(later.command); });
}

void LaterQueue::dropLater() {
  std::erase_if(later_, [](const Later& later) { return !isSave(later.command); });
}

void LaterQueue::dropSave() {
  std::erase_if(later_, [](const Later& later) { return isSave(later.command); });
}

void LaterQueue::forget() {
  std::vector<ControlChannel::Posted> unsent;
  for (const Later& later : later_) unsent.push_back(later.posted);
  channel_.unconfirmed(unsent);
  // A save is harmless to a successor (and barred after a tidying lost).
  dropLater();
}

bool LaterQueue::send(bool withSave, bool idle) {
  if (idle && channel_.served() != Served::kAsBefore) return false;
  while (!later_.empty() && (withSave || !isSave(later_.front().command))) {
    Later next = std::move(later_.front());
    later_.erase(later_.begin());
    if (isSave(next.command)) {
      // Only once all before it is known to be carried out.
      if (!bar_.barred()) channel_.settle();
      if (bar_.barred()) {
        bar_.dropped();
        if (!idle) bar_.tell();
        continue;
      }
    }
    channel_.setQuiet(idle);
    bool sent = channel_.post(next.command, next.posted.step, next.posted.refusalIsQuiet);
    channel_.setQuiet(false);
    if (!sent && idle) {
      later_.insert(later_.begin(), std::move(next));
      channel_.setAnswering(true);
      return false;
    }
    if (!sent) {
      // Nothing after a request that could not be sent: a save above all.
      const bool saveLost = saveWaiting() || isSave(next.command);
      std::vector<ControlChannel::Posted> lost{std::move(next.posted)};
      for (Later& rest : later_) lost.push_back(std::move(rest.posted));
      later_.clear();
      channel_.unconfirmed(lost);
      if (saveLost && bar_.barred()) {
        bar_.dropped();
        bar_.tell();
      }
      return false;
    }
    channel_.lastPosted().refusedLine = std::move(next.posted.refusedLine);
    channel_.lastPosted().needed = next.posted.needed;
  }
  return true;
}

}  // namespace wlan::wpa
