// WlanConnect: Network.Connect on the network of the profile's SSID, with the
// client's Agent registered for the time of the join. iwd answers Connect
// once it is connected, or with the reason it is not. A join that did not
// succeed ends with Station.Disconnect, which also keeps iwd from trying on
// (or joining another known network) by itself.
#include <cstdio>
#include <cstring>
#include <string>

#include "wlan/iwd/agent.h"
#include "wlan/iwd/bus_wait.h"
#include "wlan/iwd/iwd_service.h"
#include "wlan/iwd/text.h"
#include "wlan/profile.h"

namespace wlan::iwd {

namespace {

// The profile name as the profile validator gives it: one byte per unit.
bool profileNameBytes(const char16_t* wide, std::string* name) {
  name->clear();
  for (; *wide != 0; ++wide) {
    if (*wide > 0xFF) return false;
    name->push_back(static_cast<char>(*wide));
  }
  return true;
}

struct ConnectCall {
  bool answered = false;
  std::string errorName;  // empty on success
  std::string errorMessage;
};

int onConnectReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* call = static_cast<ConnectCall*>(userdata);
  call->answered = true;
  if (const sd_bus_error* error = sd_bus_message_get_error(m)) {
    call->errorName = error->name != nullptr ? error->name : "?";
    if (error->message != nullptr) call->errorMessage = error->message;
  }
  return 0;
}

ResultCode outcomeOf(const ConnectCall& call) {
  if (call.errorName.empty()) return kSuccess;
  if (call.errorName == "net.connman.iwd.Failed") return kErrorInvalidPassword;
  if (call.errorName == "net.connman.iwd.NotFound" ||
      call.errorName == "org.freedesktop.DBus.Error.UnknownObject") {
    return kErrorNetworkUnreachable;
  }
  return kErrorConnectionRefused;
}

}  // namespace

ResultCode IwdService::connect(const Guid& iface, const ConnectionParameters& parameters) {
  Device* device = find(iface);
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

  Agent agent(bus_.get(), owner_, network->path, profile.passphrase);
  CallFailure failure;
  // Without it iwd may still join with the file's key; it says NoAgent
  // when it needed one.
  if (agent.start(&failure) < 0 && (failure.accessDenied() || failure.serviceGone())) {
    return failed(device, "RegisterAgent", failure);
  }

  bool gone = false;
  sd_bus_slot* raw = nullptr;
  int r = watchIwdLeaving(bus_.get(), &raw, &gone);
  SlotPtr owner(raw);
  sd_bus_message* message = nullptr;
  if (r >= 0) {
    r = sd_bus_message_new_method_call(bus_.get(), &message, kIwdName, network->path.c_str(),
                                       kNetworkInterface, "Connect");
  }
  MessagePtr request(message);
  ConnectCall call;
  raw = nullptr;
  // The bound is ours (below); sd-bus's own only stops a call nobody answers.
  const std::uint64_t callTimeoutUs =
      (static_cast<std::uint64_t>(settings_.timeouts.connectMs) + 5000) * 1000;
  if (r >= 0)
    r = sd_bus_call_async(bus_.get(), &raw, request.get(), onConnectReply, &call, callTimeoutUs);
  SlotPtr pending(raw);
  if (r < 0) {
    std::fprintf(stderr, "wifi-client: cannot ask iwd to join on %s (%s)\n", name,
                 std::strerror(-r));
    return kErrorGenFailure;
  }
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.timeouts.connectMs);
  WaitEnd end = waitOnBus(bus_.get(), deadline, [&] { return call.answered || gone; });
  pending.reset();  // an answer after the bound is nobody's

  ResultCode result = kErrorGenFailure;
  if (end == WaitEnd::kDone && call.answered) {
    result = outcomeOf(call);
  } else if (end == WaitEnd::kDone) {
    std::fprintf(stderr, "wifi-client: iwd left the system bus while joining \"%s\" on %s\n",
                 shownName.c_str(), name);
    return kErrorServiceNotActive;
  } else if (end == WaitEnd::kTimedOut) {
    result = kErrorTimeout;
  } else {
    std::fprintf(stderr, "wifi-client: the system bus failed while joining \"%s\" on %s\n",
                 shownName.c_str(), name);
  }
  switch (result) {
    case kSuccess:
      return kSuccess;
    case kErrorInvalidPassword:
      std::fprintf(stderr,
                   "wifi-client: joining the network of profile \"%s\" on %s failed: the "
                   "passphrase is probably wrong (iwd does not tell that apart from an access "
                   "point that went away)\n",
                   shownName.c_str(), name);
      break;
    case kErrorNetworkUnreachable:
      std::fprintf(stderr, "wifi-client: iwd did not find the network of profile \"%s\" on %s\n",
                   shownName.c_str(), name);
      break;
    case kErrorConnectionRefused:
      std::fprintf(
          stderr, "wifi-client: iwd could not join the network of profile \"%s\" on %s: %s\n",
          shownName.c_str(), name,
          printable(call.errorMessage.empty() ? call.errorName
                                              : call.errorName + " (" + call.errorMessage + ")")
              .c_str());
      break;
    case kErrorTimeout:
      std::fprintf(stderr,
                   "wifi-client: profile \"%s\" was not connected on %s within %d ms "
                   "(WLAN_CONNECT_TIMEOUT_MS sets the bound)\n",
                   shownName.c_str(), name, settings_.timeouts.connectMs);
      break;
    default:
      break;
  }
  // A failed attempt must not go on behind the user's back.
  MessagePtr reply;
  callIwd(bus_.get(), device->object.path, kStationInterface, "Disconnect", nullptr, &reply,
          &failure);
  return result;
}

}  // namespace wlan::iwd
