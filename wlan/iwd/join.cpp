// SPDX-License-Identifier: MIT
// WlanConnect: Network.Connect on the network of the profile's SSID, with the
// client's Agent registered for the time of the join. iwd answers Connect
// once it is connected, or with the reason it is not. A join that did not
// succeed ends with Station.Disconnect, which also keeps iwd from trying on
// (or joining another known network) by itself.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "wlan/dbus/signal_wait.h"
#include "wlan/iwd/agent.h"
#include "wlan/iwd/iwd_service.h"
#include "wlan/profile.h"
#include "wlan/shared/real_profile.h"
#include "wlan/shared/text.h"

namespace wlan::iwd {

namespace {

struct ConnectCall {
  dbus::SignalWait* wait;
  std::string errorName;  // empty on success
  std::string errorMessage;
};

ResultCode outcomeOf(const std::string& errorName) {
  if (errorName.empty()) return kSuccess;
  if (errorName == "net.connman.iwd.Failed") return kErrorInvalidPassword;
  // A network object that is gone is a network out of range.
  if (errorName == "net.connman.iwd.NotFound" ||
      errorName == "org.freedesktop.DBus.Error.UnknownObject" ||
      errorName == "org.freedesktop.DBus.Error.UnknownMethod") {
    return kErrorNetworkUnreachable;
  }
  return kErrorConnectionRefused;
}

int onConnectReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* call = static_cast<ConnectCall*>(userdata);
  if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
    call->errorName = error->name != nullptr ? error->name : "?";
    if (error->message != nullptr) call->errorMessage = error->message;
  }
  call->wait->settle(outcomeOf(call->errorName));
  return 0;
}

// Declared so that the Agent and the pending call go before the wait they
// refer to.
struct Attempt {
  dbus::SignalWait wait;
  ConnectCall call{nullptr, {}, {}};
  std::optional<Agent> agent;
  dbus::Slot pending;
};

// The join's outcome is the reply; signals decide nothing.
std::optional<ResultCode> ignoreSignals(sd_bus_message*) { return std::nullopt; }

}  // namespace

ResultCode IwdService::connect(const Guid& iface, const ConnectionParameters& parameters) {
  Device* device = current(iface);
  if (device == nullptr || parameters.connectionMode != kConnectionModeProfile ||
      parameters.profile == nullptr) {
    return kErrorInvalidParameter;
  }
  const char* name = device->object.name.c_str();
  std::string profileName;
  auto stored = profileNameBytes(parameters.profile, &profileName) ? profiles_.find(profileName)
                                                                   : profiles_.end();
  const std::string shownName = printable(profileName);
  if (stored == profiles_.end()) {
    std::fprintf(stderr, "wifi-client: no profile named \"%s\" is stored on %s\n",
                 shownName.c_str(), name);
    return kErrorNotFound;
  }
  StoredProfile& profile = stored->second;
  // The passphrase is for this attempt only, whatever its outcome.
  struct Forget {
    std::string& secret;
    ~Forget() { wipe(secret); }
  } forget{profile.passphrase};

  if (ResultCode result = ready(*device); result != kSuccess) return result;
  std::vector<ListedNetwork> networks;
  if (ResultCode result = orderedNetworks(*device, &networks); result != kSuccess) return result;
  const ListedNetwork* network = nullptr;
  for (const ListedNetwork& listed : networks) {
    if (listed.ssid == profile.ssid && listed.type == "psk") {
      network = &listed;
      break;
    }
  }
  if (network == nullptr) {
    std::fprintf(stderr,
                 "wifi-client: the network of profile \"%s\" (\"%s\", WPA-PSK) was not found "
                 "on %s\n",
                 shownName.c_str(), printable(profile.ssid).c_str(), name);
    return kErrorNetworkUnreachable;
  }

  auto deadline = dbus::Deadline::afterMs(settings_.timeouts.connectMs);
  dbus::BusError error;
  // The attempt's parts, kept by the bus past a success, so that not even
  // freeing them comes before the report.
  auto attempt = std::make_shared<Attempt>();
  dbus::SignalWait& wait = attempt->wait;
  if (!wait.start(*bus_, kIwdName, deadline, &error)) return failed(*device, "Connect", error);
  attempt->agent.emplace(*bus_, wait.owner(), network->path, profile.passphrase);
  // Without it iwd may still join with the file's key; it says NoAgent
  // when it needed one.
  if (!attempt->agent->start(&error) && (error.accessDenied() || error.serviceGone())) {
    return failed(*device, "RegisterAgent", error);
  }

  ConnectCall& call = attempt->call;
  call.wait = &wait;
  dbus::Message connectCall =
      bus_->newCall(kIwdName, network->path.c_str(), kNetworkInterface, "Connect", &error);
  sd_bus_slot* slot = nullptr;
  // The bound is the wait's; sd-bus's own only ends a call nobody answers.
  const std::uint64_t callTimeoutUs =
      (static_cast<std::uint64_t>(settings_.timeouts.connectMs) + 5000) * 1000;
  int r = connectCall == nullptr ? -ENOMEM
                                 : sd_bus_call_async(bus_->get(), &slot, connectCall.get(),
                                                     onConnectReply, &call, callTimeoutUs);
  attempt->pending.reset(slot);  // an answer after the bound is nobody's
  if (r < 0) return failed(*device, "Connect", dbus::BusError::fromErrno(r));

  ResultCode result = kErrorGenFailure;
  switch (wait.run(deadline, ignoreSignals, &result, &error)) {
    case dbus::SignalWait::End::kDecided:
      break;
    case dbus::SignalWait::End::kTimedOut:
      result = kErrorTimeout;
      break;
    case dbus::SignalWait::End::kOwnerGone:
      std::fprintf(stderr, "wifi-client: iwd left the system bus while joining \"%s\" on %s\n",
                   shownName.c_str(), name);
      return kErrorServiceNotActive;
    case dbus::SignalWait::End::kFailed:
      return failed(*device, "Connect", error);
  }
  if (result == kSuccess) {
    bus_->keepUntilNextRequest(std::move(attempt));
    return kSuccess;
  }
  explainJoinFailure(result, shownName, name,
                     "iwd: " + printable(call.errorMessage.empty()
                                             ? call.errorName
                                             : call.errorName + " (" + call.errorMessage + ")"),
                     settings_.timeouts.connectMs,
                     " (iwd does not tell that apart from an access point that went away)");
  // A failed attempt must not go on behind the user's back.
  dbus::Message reply;
  request(device->object.path, kStationInterface, "Disconnect", &reply, &error);
  return result;
}

}  // namespace wlan::iwd
