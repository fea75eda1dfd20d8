// SPDX-License-Identifier: MIT
// The WLAN profile document as a service receives it: parsing and
// validation shared by every service, so that all of them accept and refuse
// the same documents for the same reasons.
#pragma once

#include <string>

#include "wlan/wlanapi.h"

namespace wlan {

// Reason codes a profile store reports (0 = accepted).
inline constexpr ReasonCode kReasonProfileBase = 0x80000;
inline constexpr ReasonCode kReasonNotWellFormed = kReasonProfileBase + 1;
inline constexpr ReasonCode kReasonInvalidSchema = kReasonProfileBase + 5;
inline constexpr ReasonCode kReasonInvalidProfileName = kReasonProfileBase + 7;
inline constexpr ReasonCode kReasonInvalidSsid = kReasonProfileBase + 10;
inline constexpr ReasonCode kReasonUnsupportedSecurity = kReasonProfileBase + 11;
inline constexpr ReasonCode kReasonInvalidKeyMaterial = kReasonProfileBase + 12;
inline constexpr ReasonCode kReasonProfileExists = kReasonProfileBase + 13;
inline constexpr ReasonCode kReasonStoreFailed = kReasonProfileBase + 14;

inline constexpr char kProfileNamespaceV1[] = "http://www.microsoft.com/networking/WLAN/profile/v1";

// What a profile says; a new field goes here, so that Profile copies it.
struct ProfileFields {
  std::string name;
  std::string ssid;            // the SSID's bytes, 0 to 32 of them
  std::string authentication;  // "WPAPSK" or "WPA2PSK"
  std::string passphrase;      // 8 to 63 printable ASCII characters
  bool nonBroadcast = false;
  bool autoConnect = true;  // connectionMode: auto (the default) or manual
};

// A valid WPA-PSK or WPA2-PSK profile with a passphrase.
struct Profile : ProfileFields {
  Profile() = default;
  Profile(const Profile&) = default;
  Profile& operator=(const Profile& other);  // wipes the passphrase it replaces
  ~Profile();                                // wipes the passphrase
};

struct ProfileCheck {
  ReasonCode reason = 0;  // 0 when the document is a valid profile
  std::string fault;      // what is wrong, for a person; never holds a secret
};

// Parses a zero-terminated wide document whose code units are ISO-8859-1
// characters (each unit one byte) and validates it.
ProfileCheck parseProfile(const char16_t* document, Profile* profile);

// The name a connection's profile is asked for by, as parseProfile gives
// names (one byte per unit); false when a unit is above 0xFF, which no
// valid profile's name has.
bool profileNameBytes(const char16_t* wide, std::string* name);

// The wide document as UTF-8 (each code unit taken as a code point), the form
// in which a service keeps it.
std::string documentToUtf8(const char16_t* document);

// Overwrites a secret's storage, all of it and not only the part in use,
// then empties the string. The storage stays the string's until it goes.
void wipe(std::string& secret);
void wipe(std::u16string& secret);

}  // namespace wlan
