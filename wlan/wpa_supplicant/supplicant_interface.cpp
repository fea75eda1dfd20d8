// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/supplicant_interface.h"

#include "wlan/wpa_supplicant/control_dir.h"
#include "wlan/wpa_supplicant/interruption.h"

namespace wlan::wpa {

SupplicantInterface::SupplicantInterface(std::string name, std::string socketPath,
                                         std::unique_ptr<CtrlConnection> control)
    : name_(std::move(name)),
      guid_(interfaceGuid(name_)),
      bar_(name_),
      channel_(name_, std::move(socketPath), std::move(control), bar_, *this),
      later_(channel_, bar_),
      monitor_(channel_, guard_),
      scan_(channel_, monitor_),
      networks_(channel_, monitor_) {}

SupplicantInterface::~SupplicantInterface() {
  stopIdle();
  sendLater(true);
  channel_.settle();
  bar_.tell();
  letGo();
}

void SupplicantInterface::guard() { guard_.hold(); }

void SupplicantInterface::letGo() {
  guard_.releaseOnceSent = false;
  if (!guard_.held()) return;
  if (interruption::caught() != 0) endInterrupted();
  guard_.release();
}

void SupplicantInterface::letGoOnceSent() {
  guard_.releaseOnceSent = true;
  if (!later_.tidyingWaiting()) letGo();
}

void SupplicantInterface::endInterrupted() {
  // What gives the configuration back, to the supplicant it is meant for
  // alone; nothing saved, since the session ends before it was to be.
  later_.dropSave();
  sendLater(false, true);
  channel_.settle();
  interruption::endAsSignalled();
}

void SupplicantInterface::sendLater(bool withSave, bool idle) {
  // The giving back is with the supplicant, which carries it out even if
  // the program ends now.
  if (later_.send(withSave, idle) && guard_.releaseOnceSent && !later_.tidyingWaiting()) letGo();
}

void SupplicantInterface::sendOwed() {
  bar_.tell();
  sendLater(false);
}

void SupplicantInterface::forgetSupplicant() {
  if (made) lostProfile_ = made->profileName;
  made.reset();
  networks_.forget();
  later_.forget();
}

std::optional<SupplicantInterface::MadeNetwork> SupplicantInterface::takeMade(
    const std::string& profileName, bool* lost) {
  std::optional<MadeNetwork> taken = std::move(made);
  made.reset();
  if (taken && channel_.served() != Served::kAsBefore) {
    lostProfile_ = taken->profileName;
    taken.reset();
  }
  *lost = !lostProfile_.empty() && lostProfile_ == profileName;
  lostProfile_.clear();
  if (taken && taken->profileName != profileName) taken.reset();
  if (taken) channel_.pin();  // its id is this supplicant's
  return taken;
}

}  // namespace wlan::wpa
