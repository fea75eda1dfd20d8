// SPDX-License-Identifier: MIT
#include "wlan/iwd/agent.h"

#include <cstring>

namespace wlan::iwd {

namespace {

constexpr char kAgentPath[] = "/net/connman/wifi_client/agent";
constexpr char kCanceled[] = "net.connman.iwd.Agent.Error.Canceled";

bool fromIwd(sd_bus_message* m, const std::string& owner) {
  const char* sender = sd_bus_message_get_sender(m);
  return sender != nullptr && owner == sender;
}

}  // namespace

const sd_bus_vtable Agent::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", Agent::acknowledge, SD_BUS_VTABLE_UNPRIVILEGED),
    // Sensitive: sd-bus erases the reply, which holds the passphrase, when
    // it frees it.
    SD_BUS_METHOD("RequestPassphrase", "o", "s", Agent::requestPassphrase,
                  SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD("RequestPrivateKeyPassphrase", "o", "s", Agent::refuse,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestUserNameAndPassword", "o", "ss", Agent::refuse,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestUserPassword", "os", "s", Agent::refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Cancel", "s", "", Agent::acknowledge, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

bool Agent::start(dbus::BusError* error) {
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(bus_.get(), &slot, kAgentPath, kAgentInterface, kVtable, this);
  object_.reset(slot);
  if (r < 0) {
    *error = dbus::BusError::fromErrno(r);
    return false;
  }
  unregister_ =
      bus_.newCall(kIwdName, "/net/connman/iwd", kAgentManagerInterface, "UnregisterAgent", error);
  if (unregister_ == nullptr || sd_bus_message_append(unregister_.get(), "o", kAgentPath) < 0) {
    unregister_.reset();
  }
  dbus::Message reply;
  registered_ = bus_.call(dbus::Deadline::afterMs(kRequestMs), kIwdName, "/net/connman/iwd",
                          kAgentManagerInterface, "RegisterAgent", &reply, error, "o", kAgentPath);
  return registered_;
}

// Put off to the next request on the bus, which it precedes: nothing is
// sent between the join's outcome and its report. Until then the object is
// gone (a late RequestPassphrase is answered UnknownObject); iwd drops the
// Agent by itself when we leave the bus.
Agent::~Agent() {
  if (registered_) bus_.postLater(std::move(unregister_));
}

int Agent::requestPassphrase(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* agent = static_cast<Agent*>(userdata);
  const char* network = nullptr;
  if (!fromIwd(m, agent->owner_) || sd_bus_message_read_basic(m, 'o', &network) <= 0 ||
      agent->networkPath_ != network || agent->passphrase_.empty()) {
    return sd_bus_reply_method_errorf(m, kCanceled, "no passphrase for that network");
  }
  ++agent->requests_;
  return sd_bus_reply_method_return(m, "s", agent->passphrase_.c_str());
}

int Agent::refuse(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_errorf(m, kCanceled, "only WPA-PSK passphrases are known here");
}

int Agent::acknowledge(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "");
}

}  // namespace wlan::iwd
