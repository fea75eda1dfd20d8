// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/security.h"

#include <gtest/gtest.h>

namespace {

using namespace wlan::wpa;

const ProfileSecurity kWpa{true, false};
const ProfileSecurity kRsn{false, true};

// The flags as the supplicant writes them for hostapd's usual set-ups.
TEST(Security, MatchesOffersAsTheSupplicantWouldJoinThem) {
  struct Case {
    const char* flags;
    bool wpa;  // a WPA-PSK (proto WPA) network would join
    bool rsn;  // a WPA2-PSK (proto RSN) one would
    const char* offered;
  };
  const Case cases[] = {
      {"[WPA2-PSK-CCMP][ESS]", false, true, "WPA2-PSK (CCMP)"},
      {"[WPA-PSK-CCMP][ESS]", true, false, "WPA-PSK (CCMP)"},
      {"[WPA-PSK-CCMP+TKIP][WPA2-PSK-CCMP+TKIP][WPS][ESS]", true, true,
       "WPA-PSK (CCMP+TKIP), WPA2-PSK (CCMP+TKIP)"},
      {"[WPA-PSK-TKIP][WPA2-PSK-CCMP][ESS]", false, true, "WPA-PSK (TKIP), WPA2-PSK (CCMP)"},
      {"[WPA2-PSK+PSK-SHA256-CCMP-preauth][ESS]", false, true, "WPA2-PSK+PSK-SHA256 (CCMP)"},
      {"[WPA2-PSK-SHA256-CCMP][ESS]", false, false, "WPA2-PSK-SHA256 (CCMP)"},
      {"[WPA2-PSK+SAE-CCMP][ESS]", false, true, "WPA2-PSK+SAE (CCMP)"},
      {"[WPA2-SAE-CCMP][ESS]", false, false, "WPA2-SAE (CCMP)"},
      {"[RSN-PSK-CCMP][ESS]", false, true, "RSN-PSK (CCMP)"},
      {"[WPA2-PSK-GCMP-256][ESS]", false, false, "WPA2-PSK (GCMP-256)"},
      {"[WPA2-PSK-CCMP-256+CCMP][ESS]", false, true, "WPA2-PSK (CCMP-256+CCMP)"},
      {"[WPA2-EAP-CCMP][ESS]", false, false, "WPA2-EAP (CCMP)"},
      {"[WEP][ESS]", false, false, "WEP"},
      {"[ESS]", false, false, "no security (open)"},
      {"", false, false, "no security (open)"},
      {"[WPA2-PSK-FUTURE][ESS]", false, false, "WPA2-PSK-FUTURE"},
      {"[WPA2-PSK-CCMP", false, false, "no security (open)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(offers(c.flags, kWpa), c.wpa);
    EXPECT_EQ(offers(c.flags, kRsn), c.rsn);
    EXPECT_EQ(offers(c.flags, ProfileSecurity{true, true}), c.wpa || c.rsn);
    EXPECT_EQ(describeOffers(c.flags), c.offered);
  }
}

TEST(Security, ReadsAndTellsTheProfilesSide) {
  EXPECT_EQ(describe(profileSecurity("WPA")), "WPA-PSK with AES");
  EXPECT_EQ(describe(profileSecurity("RSN")), "WPA2-PSK with AES");
  EXPECT_EQ(describe(profileSecurity("WPA RSN")), "WPA-PSK or WPA2-PSK with AES");
  for (const char* nothing : {"", "FAIL", "OSEN"}) {
    ProfileSecurity security = profileSecurity(nothing);
    EXPECT_FALSE(security.wpa || security.rsn) << nothing;
  }
}

}  // namespace
