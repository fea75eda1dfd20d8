// SPDX-License-Identifier: MIT
#include "wlan/connman/agent.h"

namespace wlan::connman {

namespace {

constexpr char kAgentPath[] = "/net/connman/wifi_client/agent";
constexpr char kCanceled[] = "net.connman.Agent.Error.Canceled";

bool fromConnman(sd_bus_message* m, const std::string& owner) {
  const char* sender = sd_bus_message_get_sender(m);
  return sender != nullptr && owner == sender;
}

}  // namespace

const sd_bus_vtable Agent::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", Agent::acknowledge, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ReportError", "os", "", Agent::reportError, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ReportPeerError", "os", "", Agent::acknowledge, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestBrowser", "os", "", Agent::decline, SD_BUS_VTABLE_UNPRIVILEGED),
    // Sensitive: ConnMan's request may hold the key that failed
    // (PreviousPassphrase), and sd-bus erases such a message when it frees it.
    SD_BUS_METHOD("RequestInput", "oa{sv}", "a{sv}", Agent::requestInput,
                  SD_BUS_VTABLE_UNPRIVILEGED | SD_BUS_VTABLE_SENSITIVE),
    SD_BUS_METHOD("RequestPeerAuthorization", "oa{sv}", "a{sv}", Agent::decline,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Cancel", "", "", Agent::acknowledge, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

bool Agent::start(dbus::BusError* error) {
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(bus_.get(), &slot, kAgentPath, kAgentInterface, kVtable, this);
  object_.reset(slot);
  if (r < 0) {
    *error = dbus::BusError::fromErrno(r);
    return false;
  }
  unregister_ = bus_.newCall(kConnmanName, "/", kManagerInterface, "UnregisterAgent", error);
  if (unregister_ == nullptr || sd_bus_message_append(unregister_.get(), "o", kAgentPath) < 0) {
    unregister_.reset();
  }
  dbus::Message reply;
  registered_ = bus_.call(dbus::Deadline::afterMs(kRequestMs), kConnmanName, "/", kManagerInterface,
                          "RegisterAgent", &reply, error, "o", kAgentPath);
  return registered_;
}

// Put off to the next request on the bus, which it precedes: nothing is
// sent between the join's outcome and its report. ConnMan drops the Agent
// by itself when we leave the bus.
Agent::~Agent() {
  if (registered_ && unregister_ != nullptr) bus_.postLater(std::move(unregister_));
}

int Agent::requestInput(sd_bus_message* m, void*, sd_bus_error*) {
  // The key ConnMan has is the profile's; asking for another is for a person.
  return sd_bus_reply_method_errorf(m, kCanceled, "the key is the profile's; there is no other");
}

int Agent::reportError(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* agent = static_cast<Agent*>(userdata);
  const char* service = nullptr;
  const char* text = nullptr;
  if (fromConnman(m, agent->owner_) && sd_bus_message_read(m, "os", &service, &text) > 0) {
    agent->reported_ = text;
  }
  // A plain return: no retry.
  return sd_bus_reply_method_return(m, "");
}

int Agent::decline(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_errorf(m, kCanceled, "only WPA-PSK keys are known here");
}

int Agent::acknowledge(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "");
}

}  // namespace wlan::connman
