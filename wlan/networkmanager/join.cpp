// SPDX-License-Identifier: MIT
// WlanConnect: ActivateConnection of the connection whose id is the
// profile's name, and the outcome from NetworkManager's own signals: the
// active connection reaching ACTIVATED (an address included) is success, the
// device failing says why not.
#include <cstdio>
#include <memory>

#include "wlan/dbus/properties.h"
#include "wlan/dbus/signal_wait.h"
#include "wlan/networkmanager/bus_report.h"
#include "wlan/networkmanager/nm_names.h"
#include "wlan/networkmanager/nm_service.h"
#include "wlan/profile.h"
#include "wlan/shared/real_profile.h"

namespace wlan::nm {

namespace {

ResultCode deviceFailure(std::uint32_t reason, std::string* why) {
  *why = deviceReasonName(reason);
  if (reason == kReasonNoSecrets) return kErrorInvalidPassword;
  if (reason == kReasonSsidNotFound) return kErrorNetworkUnreachable;
  return kErrorConnectionRefused;
}

ResultCode activeFailure(std::uint32_t reason, std::string* why) {
  *why = activeReasonName(reason);
  return reason == kActiveReasonNoSecrets ? kErrorInvalidPassword : kErrorConnectionRefused;
}

bool isMember(sd_bus_message* signal, const char* interface, const char* member) {
  return sd_bus_message_is_signal(signal, interface, member) > 0;
}

}  // namespace

ResultCode NmService::checkSecurity(const Device& device, const StoredConnection& connection,
                                    std::uint32_t bssType, const std::string& shownName) {
  if (!connection.security) return kSuccess;
  std::vector<AccessPointRecord> aps;
  if (ResultCode result = accessPoints(device, &aps); result != kSuccess) return result;
  std::vector<std::string> flags;
  for (const AccessPointRecord& ap : aps) {
    if (isOf(ap, connection.ssid, bssType)) flags.push_back(securityFlags(ap));
  }
  std::optional<std::string> offered = wpa::otherOffers(flags, *connection.security);
  if (!offered) return kSuccess;
  return refuseOfferedSecurity(connection.ssid, shownName, device.name, *offered,
                               wpa::describe(*connection.security));
}

bool NmService::offersSaeBesidePsk(const Device& device, const StoredConnection& connection,
                                   std::uint32_t bssType) {
  std::vector<AccessPointRecord> aps;
  if (!connection.security || accessPoints(device, &aps) != kSuccess) return false;
  for (const AccessPointRecord& ap : aps) {
    if (isOf(ap, connection.ssid, bssType) && (ap.rsnFlags & kApSecurityPsk) != 0 &&
        (ap.rsnFlags & kApSecuritySae) != 0) {
      return true;
    }
  }
  return false;
}

void NmService::stopTrying(const Device& device) {
  dbus::Message reply;
  dbus::BusError error;
  // Disconnect also keeps NetworkManager from joining by itself again.
  if (permitted(callDeadline(), device.path.c_str(), kDevice, "Disconnect", &reply, &error)) {
    return;
  }
  // Already disconnected (it failed): keep it from trying again all the same.
  dbus::Message request = bus_->newCall(kBusName, device.path.c_str(), kProperties, "Set", &error);
  if (request == nullptr ||
      sd_bus_message_append(request.get(), "ssv", kDevice, "Autoconnect", "b", 0) < 0 ||
      !permitted(request, callDeadline(), &reply, &error)) {
    report(error, "keeping " + device.name + " from joining by itself", kControlPermission);
  }
}

ResultCode NmService::connect(const Guid& iface, const ConnectionParameters& parameters) {
  const Device* device = current(iface);
  if (device == nullptr || parameters.connectionMode != kConnectionModeProfile ||
      parameters.profile == nullptr) {
    return kErrorInvalidParameter;
  }
  std::string name;
  std::vector<StoredConnection> stored;
  if (profileNameBytes(parameters.profile, &name)) {
    if (ResultCode result = connectionsNamed(name, &stored); result != kSuccess) return result;
  }
  const std::string shownName = printable(name);
  if (stored.empty()) {
    std::fprintf(stderr, "wifi-client: no profile named \"%s\" is stored in NetworkManager\n",
                 shownName.c_str());
    return kErrorNotFound;
  }

  // The network in NetworkManager's latest results with another security is
  // a mismatch before anything changes; not in them, NetworkManager looks
  // for itself.
  if (ResultCode result = checkSecurity(*device, stored.front(), parameters.bssType, shownName);
      result != kSuccess) {
    return result;
  }

  const int boundMs = timeouts_.connectMs;
  dbus::Deadline deadline = dbus::Deadline::afterMs(boundMs);
  const std::string step = "joining with profile \"" + shownName + "\" on " + device->name;
  // Kept by the bus past a success, so that not even freeing it comes
  // before the report.
  auto wait = std::make_shared<dbus::SignalWait>();
  dbus::BusError error;
  // The active connection's path is known only from the reply: its signals
  // are heard from any path and sorted out when they are decided on.
  if (!wait->start(*bus_, kBusName, deadline, &error) ||
      !wait->watch(device->path.c_str(), kDevice, "StateChanged", deadline, &error) ||
      !wait->watch(nullptr, kActive, "StateChanged", deadline, &error)) {
    return report(error, step);
  }
  dbus::Message reply;
  if (!permitted(deadline.capped(std::chrono::milliseconds(kCallMs)), kManagerPath, kManager,
                 "ActivateConnection", &reply, &error, "ooo", stored.front().path.c_str(),
                 device->path.c_str(), "/")) {
    return report(error, step, kControlPermission);
  }
  // The join's bound counts from a person's answer, not from before it.
  deadline = sinceConsent(deadline, boundMs);
  const char* activePath = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &activePath) < 0 || activePath == nullptr) {
    stopTrying(*device);
    return unreadable(step, "the active connection");
  }
  const std::string active = activePath;

  std::string why;
  ResultCode result = kSuccess;
  dbus::SignalWait::End end = wait->run(
      deadline,
      [&](sd_bus_message* signal) -> std::optional<ResultCode> {
        std::uint32_t state = 0, other = 0, reason = 0;
        if (isMember(signal, kDevice, "StateChanged")) {
          if (sd_bus_message_read(signal, "uuu", &state, &other, &reason) < 0) return std::nullopt;
          if (state == kDeviceStateFailed) return deviceFailure(reason, &why);
        } else if (isMember(signal, kActive, "StateChanged")) {
          const char* path = sd_bus_message_get_path(signal);
          if (path == nullptr || active != path) return std::nullopt;
          if (sd_bus_message_read(signal, "uu", &state, &reason) < 0) return std::nullopt;
          if (state == kActiveActivated) return kSuccess;
          if (state == kActiveDeactivated) return activeFailure(reason, &why);
        }
        return std::nullopt;
      },
      &result, &error);
  switch (end) {
    case dbus::SignalWait::End::kDecided:
      break;
    case dbus::SignalWait::End::kTimedOut:
      result = kErrorTimeout;
      break;
    case dbus::SignalWait::End::kOwnerGone:
      std::fprintf(stderr, "wifi-client: NetworkManager left the system bus while %s\n",
                   step.c_str());
      return kErrorGenFailure;
    case dbus::SignalWait::End::kFailed:
      result = report(error, step);
      break;
  }
  if (result == kSuccess) {
    bus_->keepUntilNextRequest(std::move(wait));
    return kSuccess;
  }
  // Not found after NetworkManager's own look: its fresh results may hold
  // the network with another security.
  if (result == kErrorNetworkUnreachable &&
      checkSecurity(*device, stored.front(), parameters.bssType, shownName) == kErrorBadProfile) {
    stopTrying(*device);
    return kErrorBadProfile;
  }
  // NetworkManager (1.42) offers the supplicant SAE beside PSK for every
  // WPA-PSK connection; a WPA2/WPA3 access point makes it choose SAE, which
  // needs the passphrase, and NetworkManager has the derived key only.
  if ((result == kErrorNetworkUnreachable || result == kErrorConnectionRefused) &&
      offersSaeBesidePsk(*device, stored.front(), parameters.bssType)) {
    std::fprintf(stderr,
                 "wifi-client: the network \"%s\" of profile \"%s\" on %s offers WPA3-SAE beside "
                 "WPA2-PSK, which NetworkManager joins with SAE, and SAE needs the passphrase, "
                 "which NetworkManager is not given (NetworkManager: %s)\n",
                 printable(stored.front().ssid).c_str(), shownName.c_str(), device->name.c_str(),
                 why.c_str());
    stopTrying(*device);
    return result;
  }
  explainJoinFailure(result, shownName, device->name, "NetworkManager: " + why, boundMs);
  // A failed attempt must not go on behind the user's back.
  stopTrying(*device);
  return result;
}

ResultCode NmService::disconnect(const Guid& iface) {
  const Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;
  dbus::Message reply;
  dbus::BusError error;
  if (permitted(callDeadline(), device->path.c_str(), kDevice, "Disconnect", &reply, &error)) {
    return kSuccess;
  }
  // Disconnecting a device that is not connected leaves it as asked.
  if (error.name == "org.freedesktop.NetworkManager.Device.NotActive") return kSuccess;
  return report(error, "disconnecting " + device->name, kControlPermission);
}

}  // namespace wlan::nm
