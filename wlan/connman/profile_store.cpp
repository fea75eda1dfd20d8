// SPDX-License-Identifier: MIT
// WlanSetProfile: a valid profile becomes ConnMan's provisioning file of the
// profile's name, holding the key derived from the passphrase; ConnMan
// takes it in at once and gives the service of the SSID that key. The
// profile is one network, as on the other services: when it moves to
// another SSID, ConnMan removes the service the earlier one made (not one
// it had saved before, whose key the profile replaced).
#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "wlan/connman/connman_service.h"
#include "wlan/connman/provisioning_file.h"
#include "wlan/profile.h"
#include "wlan/shared/real_profile.h"
#include "wlan/shared/text.h"

namespace wlan::connman {

bool ConnmanService::savedServiceOf(const std::string& ssid) const {
  DIR* dir = opendir(settings_.stateDir.c_str());
  if (dir == nullptr) return false;
  bool saved = false;
  while (dirent* entry = readdir(dir)) {
    std::optional<WifiIdentifier> id = parseWifiIdentifier(entry->d_name);
    if (!id || id->ssid != ssid || id->security != "psk") continue;
    // A service ConnMan forgot (Remove) may leave its settings behind, no
    // longer a favourite.
    std::ifstream settings(settings_.stateDir + "/" + entry->d_name + "/settings");
    for (std::string line; !saved && std::getline(settings, line);) saved = line == "Favorite=true";
  }
  closedir(dir);
  return saved;
}

void ConnmanService::removeOwnService(const std::string& ssid, const std::string& shownName) {
  dbus::Message reply;
  dbus::BusError error;
  std::vector<ServiceRecord> all;
  bool done = request("/", kManagerInterface, "GetServices", &reply, &error) &&
              readWifiServices(reply.get(), &all);
  for (const ServiceRecord& record : all) {
    if (!done || record.id.ssid != ssid || record.id.security != "psk") continue;
    done = request(record.path, kServiceInterface, "Remove", &reply, &error);
  }
  if (!done) {
    std::fprintf(stderr,
                 "wifi-client: ConnMan still keeps \"%s\", the service of the earlier profile "
                 "\"%s\" (%s)\n",
                 printable(ssid).c_str(), shownName.c_str(),
                 error.restarted()    ? "ConnMan was restarted meanwhile"
                 : error.name.empty() ? "its services were unreadable"
                                      : printable(error.text()).c_str());
  }
}

ResultCode ConnmanService::setProfile(const Guid& iface, std::uint32_t, const char16_t* profileXml,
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
    return refuseTakenName(shownName, "on " + device->name, reason);
  }

  std::string key;
  if (!deriveKeyFor(profile, &key, reason)) return kErrorGenFailure;
  StoredProfile& stored = profiles_[profile.name];
  const bool moved = stored.ssid != profile.ssid;
  const bool savedBefore = moved && savedServiceOf(profile.ssid);
  int error = writeProvisioningFile(settings_.stateDir, profile.name, profile.ssid, key,
                                    profile.nonBroadcast);
  wipe(key);
  if (error != 0) {
    if (stored.ssid.empty()) profiles_.erase(profile.name);
    *reason = kReasonStoreFailed;
    const bool noAccess = error == EACCES || error == EPERM || error == EROFS;
    std::fprintf(stderr, "wifi-client: profile \"%s\" was not stored: cannot write %s/%s (%s%s)\n",
                 shownName.c_str(), printable(settings_.stateDir).c_str(),
                 printable(provisioningFileName(profile.name)).c_str(), std::strerror(error),
                 noAccess ? "; only root may write ConnMan's state directory" : "");
    return kErrorGenFailure;
  }
  // Stored: the earlier profile's own service goes.
  if (moved && stored.ownService) removeOwnService(stored.ssid, shownName);
  // Written again for the same SSID, the service stays what it was.
  if (moved) stored.ownService = !savedBefore;
  stored.ssid = profile.ssid;
  return kSuccess;
}

}  // namespace wlan::connman
