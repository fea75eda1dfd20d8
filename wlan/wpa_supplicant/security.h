// SPDX-License-Identifier: MIT
// What an access point offers, read from the flags of its BSS entry
// ("[WPA-PSK-TKIP][WPA2-PSK+PSK-SHA256-CCMP][ESS]"), against what a
// profile's network asks for. Pure: text in, answers out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wlan::wpa {

// What the client's networks ask for: WPA-PSK with CCMP ("AES"), over the
// WPA element (proto WPA), the RSN element (proto RSN), or either.
struct ProfileSecurity {
  bool wpa = false;
  bool rsn = false;
};

// From the network's proto value ("WPA", "RSN", "WPA RSN"); nothing when
// it names neither.
ProfileSecurity profileSecurity(std::string_view proto);

// "WPA-PSK with AES", "WPA2-PSK with AES", "WPA-PSK or WPA2-PSK with AES".
std::string describe(const ProfileSecurity& profile);

// Whether an access point with these flags lets the profile's network join:
// one of its WPA/WPA2 offers has the profile's element, PSK among its key
// managements and CCMP among its pairwise ciphers.
bool offers(std::string_view flags, const ProfileSecurity& profile);

// The access point's offers for a person: "WPA2-PSK (CCMP)",
// "WPA-PSK (TKIP), WPA2-PSK (CCMP)", "WEP", "no security (open)".
std::string describeOffers(std::string_view flags);

// The access points of one network (their flags each) against the profile:
// nothing when none is listed or one of them lets it join; otherwise what
// they offer, each different offer once, "; " between them.
std::optional<std::string> otherOffers(const std::vector<std::string>& flags,
                                       const ProfileSecurity& profile);

}  // namespace wlan::wpa
