// SPDX-License-Identifier: MIT
#include "wlan/dbus/signal_wait.h"

#include <systemd/sd-bus.h>

#include <cerrno>

namespace wlan::dbus {

SignalWait::~SignalWait() {
  if (bus_ == nullptr) return;
  for (Slot& slot : slots_) bus_->retire(std::move(slot));
}

bool SignalWait::start(Bus& bus, const char* service, const Deadline& deadline, BusError* error) {
  bus.tidy();
  bus_ = &bus;
  service_ = service;
  // Watched before the owner is asked for, so that a change in between is
  // heard. A bus name holds only [A-Za-z0-9_.-], nothing to quote.
  std::string rule =
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
      service_ + "'";
  sd_bus_slot* slot = nullptr;
  bus.boundInternalCalls(deadline);
  int r = sd_bus_add_match(bus.get(), &slot, rule.c_str(), &SignalWait::onOwnerChange, this);
  if (r < 0) {
    *error = BusError::fromErrno(r);
    return false;
  }
  slots_.emplace_back(slot);
  if (!bus.ownerOf(service, deadline, &owner_, error)) return false;
  // The operation began with another owner: this one knows nothing of it.
  const std::string pinned = bus.pinnedOwner(service);
  if (!pinned.empty() && pinned != owner_) {
    *error = BusError::restartedService(service_);
    return false;
  }
  return true;
}

bool SignalWait::watch(const char* path, const char* interface, const char* member,
                       const Deadline& deadline, BusError* error) {
  sd_bus_slot* slot = nullptr;
  bus_->boundInternalCalls(deadline);
  int r = sd_bus_match_signal(bus_->get(), &slot, owner_.c_str(), path, interface, member,
                              &SignalWait::onSignal, this);
  if (r < 0) {
    *error = BusError::fromErrno(r);
    return false;
  }
  slots_.emplace_back(slot);
  return true;
}

int SignalWait::onSignal(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto* wait = static_cast<SignalWait*>(self);
  if (wait == nullptr) return 0;  // retired
  if (wait->decision_ || wait->ownerGone_) return 0;
  const char* sender = sd_bus_message_get_sender(signal);
  if (sender == nullptr || wait->owner_ != sender) return 0;
  if (wait->decide_ == nullptr) {
    wait->early_.emplace_back(sd_bus_message_ref(signal));
    return 0;
  }
  wait->decision_ = (*wait->decide_)(signal);
  return 0;
}

int SignalWait::onOwnerChange(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto* wait = static_cast<SignalWait*>(self);
  if (wait == nullptr) return 0;  // retired
  const char* name = nullptr;
  const char* before = nullptr;
  const char* after = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &before, &after) < 0) return 0;
  // Before the owner is known any change counts; afterwards only the
  // owner's leaving (a new owner is a restarted service that knows nothing
  // of our request).
  if (wait->service_ == name && (wait->owner_.empty() || wait->owner_ == before)) {
    wait->ownerGone_ = true;
  }
  return 0;
}

SignalWait::End SignalWait::run(const Deadline& deadline, const Decide& decide, ResultCode* result,
                                BusError* error) {
  decide_ = &decide;
  struct Reset {
    const Decide** slot;
    ~Reset() { *slot = nullptr; }
  } reset{&decide_};
  decision_.reset();
  for (const Message& signal : early_) {
    if (decision_) break;
    decision_ = decide(signal.get());
  }
  early_.clear();
  for (;;) {
    if (!decision_ && settled_) decision_ = settled_;
    settled_.reset();
    if (decision_) {
      *result = *decision_;
      return End::kDecided;
    }
    if (ownerGone_) return End::kOwnerGone;
    int r = sd_bus_process(bus_->get(), nullptr);
    if (r < 0) {
      *error = BusError::fromErrno(r);
      return error->serviceGone() ? End::kOwnerGone : End::kFailed;
    }
    if (r > 0) continue;  // maybe more queued
    std::uint64_t left = deadline.leftUs();
    if (left == 0) return End::kTimedOut;
    r = sd_bus_wait(bus_->get(), left);
    if (r < 0 && r != -EINTR) {
      *error = BusError::fromErrno(r);
      return error->serviceGone() ? End::kOwnerGone : End::kFailed;
    }
  }
}

}  // namespace wlan::dbus
