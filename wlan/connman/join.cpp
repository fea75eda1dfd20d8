// SPDX-License-Identifier: MIT
// WlanConnect: Service.Connect on the service of the profile's SSID, with
// the client's Agent registered for the time of the join, and a wait on
// the service's State and Error (its PropertyChanged signals), on
// Connect's answer and on the service leaving ConnMan's list. ConnMan may
// have begun the join by itself when the provisioning file came (Connect
// then says it is in progress, or already connected). A join that did not
// succeed ends with Service.Disconnect, which keeps ConnMan from trying the
// network again by itself.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "wlan/connman/agent.h"
#include "wlan/connman/connman_service.h"
#include "wlan/dbus/properties.h"
#include "wlan/dbus/signal_wait.h"
#include "wlan/profile.h"
#include "wlan/shared/real_profile.h"
#include "wlan/shared/text.h"

namespace wlan::connman {

namespace {

// ConnMan's Error of a failed join.
ResultCode outcomeOf(const std::string& error) {
  if (error == "invalid-key" || error == "auth-failed") return kErrorInvalidPassword;
  // No access point of the network answered: gone, or out of reach.
  if (error == "connect-failed") return kErrorNetworkUnreachable;
  return kErrorConnectionRefused;
}

// Declared so that the Agent and the pending call go before the wait they
// refer to.
struct Attempt {
  dbus::SignalWait wait;
  std::string path;
  std::string error;       // the service's Error, as last signalled
  std::string replyError;  // Connect's error answer, "name (message)"
  bool vanished = false;   // the service left ConnMan's list
  bool errorless = false;  // State failure with no Error signalled
  std::optional<Agent> agent;
  dbus::Slot pending;
};

int onConnectReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* attempt = static_cast<Attempt*>(userdata);
  const sd_bus_error* error = sd_bus_message_get_error(m);
  if (error == nullptr || sd_bus_error_has_name(error, "net.connman.Error.AlreadyConnected")) {
    attempt->wait.settle(kSuccess);
    return 0;
  }
  // Joining already (ConnMan began by itself): its State tells the outcome.
  if (sd_bus_error_has_name(error, "net.connman.Error.InProgress")) return 0;
  attempt->replyError = error->name != nullptr ? error->name : "?";
  if (error->message != nullptr) attempt->replyError += std::string(" (") + error->message + ")";
  attempt->wait.settle(kErrorConnectionRefused);
  return 0;
}

// PropertyChanged(s name, v value) of the service, ServicesChanged(a(oa{sv})
// changed, ao removed) of the manager.
std::optional<ResultCode> decide(Attempt& attempt, sd_bus_message* signal) {
  const char* member = sd_bus_message_get_member(signal);
  const char* path = sd_bus_message_get_path(signal);
  if (member == nullptr || path == nullptr) return std::nullopt;
  if (std::strcmp(member, "ServicesChanged") == 0) {
    dbus::Strings removed;
    if (sd_bus_message_skip(signal, "a(oa{sv})") < 0 ||
        dbus::readObjectPaths(signal, &removed) < 0 ||
        std::find(removed.begin(), removed.end(), attempt.path) == removed.end()) {
      return std::nullopt;
    }
    attempt.vanished = true;
    return kErrorNetworkUnreachable;
  }
  const char* name = nullptr;
  dbus::Value value;
  if (attempt.path != path || std::strcmp(member, "PropertyChanged") != 0 ||
      sd_bus_message_read_basic(signal, 's', &name) <= 0 || dbus::readValue(signal, &value) < 0) {
    return std::nullopt;
  }
  const std::string* text = std::get_if<std::string>(&value);
  if (text == nullptr) return std::nullopt;
  if (std::strcmp(name, "Error") == 0) attempt.error = *text;
  if (std::strcmp(name, "State") != 0) return std::nullopt;
  if (*text == "ready" || *text == "online") return kSuccess;
  if (*text != "failure") return std::nullopt;
  // ConnMan signals Error only when it changes, and fails a join without
  // one when the network went away under it: read once the wait is over.
  attempt.errorless = attempt.error.empty();
  return attempt.errorless ? kErrorNetworkUnreachable : outcomeOf(attempt.error);
}

}  // namespace

ResultCode ConnmanService::connect(const Guid& iface, const ConnectionParameters& parameters) {
  Device* device = current(iface);
  if (device == nullptr || parameters.connectionMode != kConnectionModeProfile ||
      parameters.profile == nullptr) {
    return kErrorInvalidParameter;
  }
  const char* name = device->name.c_str();
  std::string profileName;
  auto stored = profileNameBytes(parameters.profile, &profileName) ? profiles_.find(profileName)
                                                                   : profiles_.end();
  const std::string shownName = printable(profileName);
  if (stored == profiles_.end()) {
    std::fprintf(stderr, "wifi-client: no profile named \"%s\" is stored on %s\n",
                 shownName.c_str(), name);
    return kErrorNotFound;
  }
  const std::string& ssid = stored->second.ssid;

  if (ResultCode result = ready(*device); result != kSuccess) return result;
  std::vector<ServiceRecord> found;
  if (ResultCode result = services(*device, &found); result != kSuccess) return result;
  auto service = std::find_if(found.begin(), found.end(), [&](const ServiceRecord& record) {
    return record.id.ssid == ssid && record.id.security == "psk";
  });
  if (service == found.end()) {
    std::fprintf(stderr,
                 "wifi-client: the network of profile \"%s\" (\"%s\", WPA-PSK) was not found "
                 "on %s\n",
                 shownName.c_str(), printable(ssid).c_str(), name);
    return kErrorNetworkUnreachable;
  }

  auto deadline = dbus::Deadline::afterMs(settings_.timeouts.connectMs);
  dbus::BusError error;
  // The attempt's parts, kept by the bus past a success, so that not even
  // freeing them comes before the report.
  auto attempt = std::make_shared<Attempt>();
  attempt->path = service->path;
  dbus::SignalWait& wait = attempt->wait;
  // Watched before the request, so that no change is missed.
  if (!wait.start(*bus_, kConnmanName, deadline, &error) ||
      !wait.watch(attempt->path.c_str(), kServiceInterface, "PropertyChanged", deadline, &error) ||
      !wait.watch("/", kManagerInterface, "ServicesChanged", deadline, &error)) {
    return failed(*device, "watching the join", error);
  }
  attempt->agent.emplace(*bus_, wait.owner());
  // Another program's agent (AlreadyExists) does as well: it is asked
  // instead, and the wait is bounded all the same.
  if (!attempt->agent->start(&error) && (error.accessDenied() || error.serviceGone())) {
    return failed(*device, "RegisterAgent", error);
  }

  dbus::Message connectCall =
      bus_->newCall(kConnmanName, attempt->path.c_str(), kServiceInterface, "Connect", &error);
  sd_bus_slot* slot = nullptr;
  // The bound is the wait's; sd-bus's own only ends a call nobody answers.
  const std::uint64_t callTimeoutUs =
      (static_cast<std::uint64_t>(settings_.timeouts.connectMs) + 5000) * 1000;
  int r = connectCall == nullptr ? -ENOMEM
                                 : sd_bus_call_async(bus_->get(), &slot, connectCall.get(),
                                                     onConnectReply, attempt.get(), callTimeoutUs);
  attempt->pending.reset(slot);  // an answer after the bound is nobody's
  if (r < 0) return failed(*device, "Connect", dbus::BusError::fromErrno(r));

  ResultCode result = kErrorGenFailure;
  Attempt& state = *attempt;
  auto decideOn = [&state](sd_bus_message* signal) { return decide(state, signal); };
  switch (wait.run(deadline, decideOn, &result, &error)) {
    case dbus::SignalWait::End::kDecided:
      break;
    case dbus::SignalWait::End::kTimedOut:
      result = kErrorTimeout;
      break;
    case dbus::SignalWait::End::kOwnerGone:
      std::fprintf(stderr, "wifi-client: ConnMan left the system bus while joining \"%s\" on %s\n",
                   shownName.c_str(), name);
      return kErrorServiceNotActive;
    case dbus::SignalWait::End::kFailed:
      return failed(*device, "Connect", error);
  }
  if (result == kSuccess) {
    bus_->keepUntilNextRequest(std::move(attempt));
    return kSuccess;
  }
  if (state.errorless) {
    dbus::Message reply;
    dbus::Properties properties;
    const std::string* unchanged = nullptr;
    if (request(state.path, kServiceInterface, "GetProperties", &reply, &error) &&
        dbus::readProperties(reply.get(), &properties) >= 0 &&
        (unchanged = properties.get<std::string>("Error")) != nullptr && !unchanged->empty()) {
      state.error = *unchanged;
      result = outcomeOf(state.error);
    }
  }
  // Connect's error answer comes after the service's Error, which says more.
  std::string why = state.error.empty() ? state.agent->reported() : state.error;
  if (result == kErrorConnectionRefused && !why.empty()) result = outcomeOf(why);
  std::string refusal = "ConnMan: " + printable(why.empty() ? state.replyError : why);
  if (state.vanished) refusal = "ConnMan no longer lists it";
  explainJoinFailure(result, shownName, name, refusal, settings_.timeouts.connectMs,
                     why.empty() ? "" : (" (ConnMan: " + printable(why) + ")").c_str());
  // A failed attempt must not go on behind the user's back.
  const std::string path = state.path;
  const bool vanished = state.vanished;
  attempt.reset();
  dbus::Message reply;
  if (!vanished) request(path, kServiceInterface, "Disconnect", &reply, &error);
  return result;
}

}  // namespace wlan::connman
