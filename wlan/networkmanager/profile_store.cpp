// SPDX-License-Identifier: MIT
// WlanSetProfile: a valid profile becomes a NetworkManager connection whose
// id is the profile's name, stored to disk. NetworkManager gets the derived
// key, never the passphrase. Replacing updates the older connection in
// place, so that there is never a second of that name for NetworkManager
// to join by itself.
#include <cstdio>

#include "wlan/networkmanager/bus_report.h"
#include "wlan/networkmanager/connection_settings.h"
#include "wlan/networkmanager/nm_names.h"
#include "wlan/networkmanager/nm_service.h"
#include "wlan/profile.h"
#include "wlan/shared/real_profile.h"

namespace wlan::nm {

namespace {

// What a connection's security section asks for, in the terms of the
// access points' offers: only WPA-PSK with CCMP among its pairwise ciphers
// (none listed: any) is read; no proto listed allows both elements.
std::optional<wpa::ProfileSecurity> securityOf(const dbus::Properties& section) {
  const std::string* keyManagement = section.get<std::string>("key-mgmt");
  if (keyManagement == nullptr || *keyManagement != "wpa-psk") return std::nullopt;
  if (const dbus::Strings* pairwise = section.get<dbus::Strings>("pairwise")) {
    bool ccmp = false;
    for (const std::string& cipher : *pairwise) ccmp = ccmp || cipher == "ccmp";
    if (!pairwise->empty() && !ccmp) return std::nullopt;
  }
  wpa::ProfileSecurity security;
  const dbus::Strings* protos = section.get<dbus::Strings>("proto");
  for (const std::string& proto : protos != nullptr ? *protos : dbus::Strings{}) {
    security.wpa = security.wpa || proto == "wpa";
    security.rsn = security.rsn || proto == "rsn";
  }
  if (!security.wpa && !security.rsn) security = {true, true};
  return security;
}

}  // namespace

ResultCode NmService::connectionsNamed(const std::string& name,
                                       std::vector<StoredConnection>* found) {
  const std::string step = "the list of its connections";
  dbus::Deadline deadline = callDeadline();
  dbus::BusError error;
  dbus::Message reply;
  if (!bus_->call(deadline, kBusName, kSettingsPath, kSettings, "ListConnections", &reply,
                  &error)) {
    return report(error, step);
  }
  dbus::Strings all;
  if (dbus::readObjectPaths(reply.get(), &all) < 0) {
    return unreadable(step, "the list of object paths");
  }
  // All asked at once: one by one, each costs a round trip to NetworkManager.
  std::vector<dbus::Message> requests;
  for (const std::string& path : all) {
    requests.push_back(bus_->newCall(kBusName, path.c_str(), kConnection, "GetSettings", &error));
    if (requests.back() == nullptr) return report(error, step);
  }
  std::vector<dbus::Bus::Answer> answers;
  bus_->callAll(requests, deadline, &answers);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string& path = all[i];
    const dbus::Bus::Answer& answer = answers[i];
    // One that went away or that we may not see is not ours.
    if (answer.reply == nullptr) {
      if (answer.error.serviceGone() || answer.error.timedOut()) return report(answer.error, step);
      continue;
    }
    ConnectionSections sections;
    if (readConnection(answer.reply.get(), &sections) < 0) continue;
    const dbus::Properties& connection = sections["connection"];
    const std::string* id = connection.get<std::string>("id");
    if (id == nullptr || *id != name) continue;
    const std::string* uuid = connection.get<std::string>("uuid");
    found->push_back({path, uuid != nullptr ? *uuid : std::string(), {}, std::nullopt});
    StoredConnection& stored = found->back();
    if (const dbus::Bytes* ssid = sections["802-11-wireless"].get<dbus::Bytes>("ssid")) {
      stored.ssid.assign(ssid->begin(), ssid->end());
    }
    stored.security = securityOf(sections["802-11-wireless-security"]);
  }
  return kSuccess;
}

ResultCode NmService::setProfile(const Guid& iface, std::uint32_t, const char16_t* profileXml,
                                 bool overwrite, ReasonCode* reason) {
  *reason = 0;
  const Device* device = current(iface);
  if (device == nullptr) return kErrorInvalidParameter;

  Profile profile;
  if (ResultCode refused = acceptProfile(profileXml, &profile, reason); refused != kSuccess) {
    return refused;
  }
  const std::string shownName = printable(profile.name);

  std::vector<StoredConnection> older;
  if (ResultCode result = connectionsNamed(profile.name, &older); result != kSuccess) {
    *reason = kReasonStoreFailed;
    return result;
  }
  if (!older.empty() && !overwrite) return refuseTakenName(shownName, "in NetworkManager", reason);

  std::string key;
  if (!deriveKeyFor(profile, &key, reason)) return kErrorGenFailure;
  dbus::BusError error;
  // The calls that take the settings alone and store them to disk: with
  // AddConnection2 and Update2 the flags after the key could make sd-bus
  // grow the message by moving it, leaving the key in the block it freed
  // without erasing.
  dbus::Message request =
      older.empty()
          ? bus_->newCall(kBusName, kSettingsPath, kSettings, "AddConnection", &error)
          : bus_->newCall(kBusName, older.front().path.c_str(), kConnection, "Update", &error);
  int r = request == nullptr ? -ENOMEM : 0;
  // sd-bus erases a sensitive message's memory when it frees it.
  if (r >= 0) r = sd_bus_message_sensitive(request.get());
  if (r >= 0) {
    r = appendConnection(request.get(), profile, key, device->name,
                         older.empty() ? std::string() : older.front().uuid);
  }
  wipe(key);
  if (r < 0) {
    *reason = kReasonStoreFailed;
    std::fprintf(stderr, "wifi-client: could not build the connection for profile \"%s\"\n",
                 shownName.c_str());
    return kErrorGenFailure;
  }
  dbus::Message reply;
  if (!permitted(request, callDeadline(), &reply, &error)) {
    *reason = kReasonStoreFailed;
    if (error.accessDenied() || error.serviceGone() || error.timedOut()) {
      return report(error, "storing profile \"" + shownName + "\"", kModifyPermission);
    }
    std::fprintf(stderr, "wifi-client: NetworkManager refused the profile \"%s\": %s\n",
                 shownName.c_str(), printable(error.text()).c_str());
    return kErrorBadProfile;
  }
  // Any more of that name (made by someone else) would be joined instead.
  for (std::size_t i = 1; i < older.size(); ++i) {
    if (!permitted(callDeadline(), older[i].path.c_str(), kConnection, "Delete", &reply, &error)) {
      ResultCode result = report(error, "removing another connection named \"" + shownName + "\"",
                                 kModifyPermission);
      // Stored, but the others of its name are still there; the store
      // asked again removes them.
      if (error.restarted()) {
        *reason = kReasonStoreFailed;
        return result;
      }
    }
  }
  return kSuccess;
}

}  // namespace wlan::nm
