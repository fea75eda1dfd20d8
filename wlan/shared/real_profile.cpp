// SPDX-License-Identifier: MIT
#include "wlan/shared/real_profile.h"

#include <cstdio>

#include "wlan/shared/psk.h"
#include "wlan/shared/text.h"

namespace wlan {

ResultCode acceptProfile(const char16_t* document, Profile* profile, ReasonCode* reason) {
  ProfileCheck check = parseProfile(document, profile);
  if (check.reason == 0) return kSuccess;
  *reason = check.reason;
  std::fprintf(stderr, "wifi-client: the WLAN service refused the profile: %s\n",
               check.fault.c_str());
  return kErrorBadProfile;
}

ResultCode refuseTakenName(const std::string& shownName, const std::string& where,
                           ReasonCode* reason) {
  *reason = kReasonProfileExists;
  std::fprintf(stderr,
               "wifi-client: the WLAN service refused the profile: a profile named \"%s\" is "
               "already stored %s\n",
               shownName.c_str(), where.c_str());
  return kErrorBadProfile;
}

bool deriveKeyFor(const Profile& profile, std::string* key, ReasonCode* reason) {
  *key = derivePsk(profile.passphrase, profile.ssid);
  if (!key->empty()) return true;
  *reason = kReasonStoreFailed;
  std::fprintf(stderr,
               "wifi-client: could not derive the network key (the crypto library failed)\n");
  return false;
}

ResultCode refuseOfferedSecurity(const std::string& ssid, const std::string& shownName,
                                 const std::string& interface, const std::string& offered,
                                 const std::string& asked) {
  std::fprintf(stderr,
               "wifi-client: the network \"%s\" of profile \"%s\" on %s offers %s, the profile "
               "asks for %s\n",
               printable(ssid).c_str(), shownName.c_str(), interface.c_str(),
               printable(offered).c_str(), asked.c_str());
  return kErrorBadProfile;
}

void explainJoinFailure(ResultCode result, const std::string& shownName,
                        const std::string& interface, const std::string& refusal, int timeoutMs,
                        const char* aside) {
  const char* p = shownName.c_str();
  const char* i = interface.c_str();
  switch (result) {
    case kErrorInvalidPassword:
      std::fprintf(stderr,
                   "wifi-client: the key handshake for profile \"%s\" on %s failed: the "
                   "passphrase is probably wrong%s\n",
                   p, i, aside);
      break;
    case kErrorNetworkUnreachable:
      std::fprintf(stderr, "wifi-client: the network of profile \"%s\" was not found on %s\n", p,
                   i);
      break;
    case kErrorConnectionRefused:
      std::fprintf(stderr, "wifi-client: joining the network of profile \"%s\" on %s failed (%s)\n",
                   p, i, refusal.c_str());
      break;
    case kErrorTimeout:
      std::fprintf(stderr,
                   "wifi-client: profile \"%s\" was not connected on %s within %d ms "
                   "(WLAN_CONNECT_TIMEOUT_MS sets the bound)\n",
                   p, i, timeoutMs);
      break;
    default:
      break;
  }
}

}  // namespace wlan
