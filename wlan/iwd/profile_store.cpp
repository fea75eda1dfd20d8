// SPDX-License-Identifier: MIT
// WlanSetProfile: iwd keeps known networks itself, by SSID, as files in its
// state directory. A valid profile becomes such a file holding the key
// derived from the passphrase; the profile's name and the passphrase stay
// with the service for the join that follows (iwd may ask its Agent for the
// passphrase then). Where the client may not write iwd's directory, the
// Agent is the only way in, so iwd's older key for that network is dropped.
// The profile is one network, as on the other services: when it moves to
// another SSID, iwd forgets the network the earlier one made (not one that
// iwd knew before, whose key the profile replaced).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "wlan/dbus/properties.h"
#include "wlan/iwd/iwd_service.h"
#include "wlan/iwd/network_path.h"
#include "wlan/iwd/provisioning_file.h"
#include "wlan/profile.h"
#include "wlan/shared/real_profile.h"
#include "wlan/shared/text.h"

namespace wlan::iwd {

namespace {

bool noAccess(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOENT;
}

}  // namespace

void IwdService::forgetKnownNetwork(const Device& device, const std::string& ssid) {
  // Quietly: not in range or not known, iwd asks anyway; iwd gone, the join
  // tells. Restarted meanwhile, the new iwd keeps the older key, and the
  // join that follows does not tell.
  std::vector<ListedNetwork> networks;
  dbus::Message reply;
  dbus::BusError error;
  auto restarted = [&] {
    if (error.restarted()) failed(device, "forgetting its key for the network", error);
  };
  if (!request(device.object.path, kStationInterface, "GetOrderedNetworks", &reply, &error) ||
      !readOrderedNetworks(reply.get(), device.object.path, &networks)) {
    return restarted();
  }
  for (const ListedNetwork& network : networks) {
    if (network.ssid != ssid || network.type != "psk") continue;
    dbus::Value known;
    if (!dbus::getProperty(*bus_, dbus::Deadline::afterMs(kRequestMs), kIwdName,
                           network.path.c_str(), kNetworkInterface, "KnownNetwork", &known,
                           &error)) {
      return restarted();
    }
    const std::string* path = std::get_if<std::string>(&known);
    if (path != nullptr && !request(*path, kKnownNetworkInterface, "Forget", &reply, &error)) {
      return restarted();
    }
  }
}

void IwdService::forgetOwnNetwork(const std::string& ssid, const std::string& shownName) {
  dbus::Message reply;
  dbus::BusError error;
  std::vector<DeviceObject> devices;
  std::vector<std::string> known;
  bool done =
      request("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &reply, &error) &&
      readManagedObjects(reply.get(), &devices, &known);
  for (const std::string& path : known) {
    std::optional<NetworkId> network = parseNetworkPath(kRootPath, path);
    if (!done || !network || network->ssid != ssid || network->type != "psk") continue;
    done = request(path, kKnownNetworkInterface, "Forget", &reply, &error);
  }
  if (!done) {
    std::fprintf(stderr,
                 "wifi-client: iwd still knows \"%s\", the network of the earlier profile \"%s\" "
                 "(%s)\n",
                 printable(ssid).c_str(), shownName.c_str(),
                 error.restarted()    ? "iwd was restarted meanwhile"
                 : error.name.empty() ? "its objects were unreadable"
                                      : printable(error.text()).c_str());
  }
}

ResultCode IwdService::setProfile(const Guid& iface, std::uint32_t, const char16_t* profileXml,
                                  bool overwrite, ReasonCode* reason) {
  *reason = 0;
  Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;

  Profile profile;
  if (ResultCode refused = acceptProfile(profileXml, &profile, reason); refused != kSuccess) {
    return refused;
  }
  const std::string shownName = printable(profile.name);
  if (profiles_.count(profile.name) != 0 && !overwrite) {
    return refuseTakenName(shownName, "on " + device->object.name, reason);
  }

  std::string key;
  if (!deriveKeyFor(profile, &key, reason)) return kErrorGenFailure;
  struct stat before {};
  const bool knownBefore =
      stat((settings_.stateDir + "/" + provisioningFileName(profile.ssid)).c_str(), &before) == 0;
  int error = writeProvisioningFile(settings_.stateDir, profile.ssid, key, profile.nonBroadcast);
  wipe(key);
  if (error != 0 && !noAccess(error)) {
    *reason = kReasonStoreFailed;
    std::fprintf(stderr, "wifi-client: profile \"%s\" was not stored: cannot write %s/%s (%s)\n",
                 shownName.c_str(), printable(settings_.stateDir).c_str(),
                 printable(provisioningFileName(profile.ssid)).c_str(), std::strerror(error));
    return kErrorGenFailure;
  }
  // Stored: the earlier profile's own network goes.
  StoredProfile& stored = profiles_[profile.name];
  const bool moved = stored.ssid != profile.ssid;
  if (moved && stored.ownNetwork) forgetOwnNetwork(stored.ssid, shownName);
  if (error != 0) {
    std::fprintf(stderr,
                 "wifi-client: cannot write iwd's state directory %s (%s; IWD_STATE_DIR names "
                 "another): iwd gets the passphrase from the client while joining, and keeps it\n",
                 printable(settings_.stateDir).c_str(), std::strerror(error));
    forgetKnownNetwork(*device, profile.ssid);
  }

  // Written again for the same SSID, the network stays what it was.
  if (moved) stored.ownNetwork = error != 0 || !knownBefore;
  wipe(stored.passphrase);
  stored.ssid = profile.ssid;
  stored.passphrase = profile.passphrase;
  return kSuccess;
}

}  // namespace wlan::iwd
