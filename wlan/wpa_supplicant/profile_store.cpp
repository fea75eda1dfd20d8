// SPDX-License-Identifier: MIT
// WlanSetProfile: a valid profile becomes a supplicant network whose id_str
// is the profile's name. The supplicant gets the derived key, never the
// passphrase, so the passphrase reaches neither it nor its configuration.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "wlan/profile.h"
#include "wlan/shared/real_profile.h"
#include "wlan/wpa_supplicant/supplicant_service.h"

namespace wlan::wpa {

namespace {

std::string protoOf(const Profile& profile) {
  return profile.authentication == "WPAPSK" ? "WPA" : "RSN";
}

// Builds network `id` from the profile, step by step; any failure has been
// explained on standard error.
ResultCode fillNetwork(SupplicantInterface& interface, int id, const Profile& profile) {
  const std::string prefix = "SET_NETWORK " + std::to_string(id) + " ";
  struct Step {
    const char* field;
    std::string value;
  };
  std::vector<Step> steps = {
      {"ssid", bytesToHex(profile.ssid)},
      {"key_mgmt", "WPA-PSK"},
      {"proto", protoOf(profile)},
      {"pairwise", "CCMP"},
      // Management-frame protection when the access point offers it: so
      // that one requiring it (802.11w, ieee80211w=2) joins, and others too.
      {"ieee80211w", "1"},
      {"id_str", bytesToHex(profile.name)},
  };
  if (profile.nonBroadcast) steps.push_back({"scan_ssid", "1"});
  for (const Step& step : steps) {
    ResultCode result = interface.order(prefix + step.field + " " + step.value,
                                        std::string("SET_NETWORK ") + step.field);
    if (result != kSuccess) return result;
    if (interface.interrupted()) return kErrorGenFailure;
  }

  std::string key;
  ReasonCode ignored = 0;  // the caller reports the store as failed
  if (!deriveKeyFor(profile, &key, &ignored)) return kErrorGenFailure;
  // Unquoted: 64 hex digits are the key itself, not a passphrase.
  std::string command;
  command.reserve(prefix.size() + 4 + key.size());  // one buffer: no stray copy of the key
  command.append(prefix).append("psk ").append(key);
  ResultCode result = interface.order(command, "SET_NETWORK psk");
  wipe(command);
  wipe(key);
  return result;
}

}  // namespace

ResultCode SupplicantService::setProfile(const Guid& iface, std::uint32_t,
                                         const char16_t* profileXml, bool overwrite,
                                         ReasonCode* reason) {
  *reason = 0;
  SupplicantInterface* interface = find(iface);
  if (interface == nullptr) return kErrorInvalidParameter;
  SupplicantInterface::Operation operation(*interface);
  interface->made.reset();

  Profile profile;
  if (ResultCode refused = acceptProfile(profileXml, &profile, reason); refused != kSuccess) {
    return refused;
  }
  const std::string shownName = printable(profile.name);

  std::vector<int> older;
  std::vector<ConfiguredNetwork> networks;
  if (ResultCode result = interface->networksNamed(profile.name, &older, &networks);
      result != kSuccess) {
    *reason = kReasonStoreFailed;
    return result;
  }
  if (!older.empty() && !overwrite) {
    return refuseTakenName(shownName, "on " + interface->name(), reason);
  }

  // From ADD_NETWORK until the network is complete and the older one gone,
  // a signal that ends the session removes what was made first.
  interface->guard();
  struct Guarded {
    SupplicantInterface& interface;
    ~Guarded() { interface.letGo(); }
  } guarded{*interface};
  std::string reply;
  if (ResultCode result = interface->ask("ADD_NETWORK", "ADD_NETWORK", &reply);
      result != kSuccess) {
    *reason = kReasonStoreFailed;
    return result;
  }
  std::optional<int> id = parseNumber(reply);
  if (!id) {
    *reason = kReasonStoreFailed;
    return interface->unreadable("ADD_NETWORK");
  }
  // The new network is complete before the one it replaces goes, so a
  // failure leaves the older profile as it was. Given up for a signal
  // before the older one goes, the store is undone.
  ResultCode result = fillNetwork(*interface, *id, profile);
  if (result == kSuccess && interface->interrupted()) result = kErrorGenFailure;
  for (std::size_t i = 0; result == kSuccess && i < older.size(); ++i) {
    result = interface->order("REMOVE_NETWORK " + std::to_string(older[i]), "REMOVE_NETWORK");
  }
  if (result != kSuccess) {
    *reason = kReasonStoreFailed;
    interface->ask("REMOVE_NETWORK " + std::to_string(*id), "REMOVE_NETWORK", &reply);
    if (interface->interrupted()) return result;
    std::fprintf(stderr, "wifi-client: profile \"%s\" was not stored on %s\n", shownName.c_str(),
                 interface->name().c_str());
    return result;
  }

  // Saved once the join that usually follows has been made too, with what
  // it changes. A supplicant without update_config=1 refuses SAVE_CONFIG:
  // the profile then lasts only as long as the supplicant runs.
  interface->saveLater("wifi-client: wpa_supplicant on " + interface->name() + " keeps profile \"" +
                       shownName +
                       "\" only until it stops: its configuration cannot be saved "
                       "(update_config=1 allows it)");
  std::erase_if(networks, [&](const ConfiguredNetwork& network) {
    return std::find(older.begin(), older.end(), network.id) != older.end();
  });
  // ADD_NETWORK makes a disabled network.
  networks.push_back({*id, true, false, false, {}});
  interface->made = SupplicantInterface::MadeNetwork{
      profile.name, *id, profile.ssid, protoOf(profile), profile.nonBroadcast, std::move(networks)};
  return kSuccess;
}

}  // namespace wlan::wpa
