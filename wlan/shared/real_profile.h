// SPDX-License-Identifier: MIT
// What every real service does alike with a profile it is given, and with a
// join that failed: the same refusals and the same explanations, in one line
// on standard error each.
#pragma once

#include <string>

#include "wlan/profile.h"
#include "wlan/wlanapi.h"

namespace wlan {

// Parses and validates the document into *profile. On a refusal: *reason is
// the validator's, one line says why, and the result is kErrorBadProfile.
ResultCode acceptProfile(const char16_t* document, Profile* profile, ReasonCode* reason);

// The refusal of a profile whose name is taken while overwrite is not set;
// `where` ends the line ("on wlan0", "in NetworkManager").
ResultCode refuseTakenName(const std::string& shownName, const std::string& where,
                           ReasonCode* reason);

// The key the service gets instead of the passphrase. False (with
// kReasonStoreFailed and one line) when the crypto library fails.
bool deriveKeyFor(const Profile& profile, std::string* key, ReasonCode* reason);

// The refusal of a join whose network offers another security than the
// profile asks for ("WPA2-PSK (CCMP)" against "WPA-PSK with AES"), before
// anything changed: one line, and kErrorBadProfile.
ResultCode refuseOfferedSecurity(const std::string& ssid, const std::string& shownName,
                                 const std::string& interface, const std::string& offered,
                                 const std::string& asked);

// One line for a join that ended with `result`: 86 a probably wrong
// passphrase (`aside` may say more), 1231 the network not found, 1225 refused
// for `refusal`, 1460 not connected within `timeoutMs`. Other results print
// nothing: they were explained where they happened.
void explainJoinFailure(ResultCode result, const std::string& shownName,
                        const std::string& interface, const std::string& refusal, int timeoutMs,
                        const char* aside = "");

}  // namespace wlan
