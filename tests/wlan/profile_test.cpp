// SPDX-License-Identifier: MIT
#include "wlan/profile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kValid =
    "<?xml version=\"1.0\"?><WLANProfile "
    "xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\"><name>User_Profile</name>"
    "<SSIDConfig><SSID><name>Home Net</name></SSID><nonBroadcast>false</nonBroadcast>"
    "</SSIDConfig><connectionType>ESS</connectionType><connectionMode>auto</connectionMode>"
    "<autoSwitch>false</autoSwitch><MSM><security><authEncryption>"
    "<authentication>WPA2PSK</authentication><encryption>AES</encryption>"
    "<useOneX>false</useOneX><FIPSMode "
    "xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v2\">false</FIPSMode>"
    "</authEncryption><sharedKey><keyType>passPhrase</keyType><protected>false</protected>"
    "<keyMaterial>secret words</keyMaterial></sharedKey></security></MSM></WLANProfile>";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::u16string wide(const std::string& bytes) {
  std::u16string units;
  for (unsigned char byte : bytes) units.push_back(byte);
  return units;
}

TEST(ProfileValidation, AcceptsAValidProfileAndReadsItsValues) {
  wlan::Profile profile;
  wlan::ProfileCheck check = wlan::parseProfile(wide(kValid).c_str(), &profile);
  EXPECT_EQ(check.reason, 0u) << check.fault;
  EXPECT_EQ(profile.name, "User_Profile");
  EXPECT_EQ(profile.ssid, "Home Net");
  EXPECT_EQ(profile.authentication, "WPA2PSK");
  EXPECT_TRUE(profile.passphrase == "secret words");
  EXPECT_FALSE(profile.nonBroadcast);
  EXPECT_TRUE(profile.autoConnect);
}

TEST(ProfileValidation, ReadsTheConnectionMode) {
  for (auto [element, autoConnect] :
       {std::pair{"<connectionMode>manual</connectionMode>", false}, std::pair{"", true}}) {
    wlan::Profile profile;
    auto check = wlan::parseProfile(
        wide(replaced(kValid, "<connectionMode>auto</connectionMode>", element)).c_str(), &profile);
    EXPECT_EQ(check.reason, 0u) << check.fault;
    EXPECT_EQ(profile.autoConnect, autoConnect) << element;
  }
}

TEST(ProfileValidation, KeepsSsidBytesExactly) {
  for (std::string ssid : {std::string(" \t lead and trail \r\n "), std::string("   "),
                           std::string("\xC3\xA9\xFF\x80"), std::string(32, 'x')}) {
    wlan::Profile profile;
    auto check = wlan::parseProfile(
        wide(replaced(kValid, "<name>Home Net</name>", "<name>" + ssid + "</name>")).c_str(),
        &profile);
    EXPECT_EQ(check.reason, 0u) << check.fault;
    EXPECT_EQ(profile.ssid, ssid);
  }
}

TEST(ProfileValidation, RefusesWhatAServiceCannotStore) {
  struct Case {
    const char* what;
    std::string document;
    ReasonCode reason;
  };
  const Case cases[] = {
      {"not XML", "WLANProfile", wlan::kReasonNotWellFormed},
      {"unclosed", kValid.substr(0, kValid.size() - 5), wlan::kReasonNotWellFormed},
      {"control byte", replaced(kValid, "Home Net", "Home\x01Net"), wlan::kReasonNotWellFormed},
      {"control reference", replaced(kValid, "Home Net", "Home&#1;Net"), wlan::kReasonInvalidSsid},
      {"other root",
       replaced(replaced(kValid, "<WLANProfile ", "<Profile "), "</WLANProfile>", "</Profile>"),
       wlan::kReasonInvalidSchema},
      {"other namespace", replaced(kValid, "profile/v1", "profile/v3"), wlan::kReasonInvalidSchema},
      {"two roots", kValid + "<WLANProfile/>", wlan::kReasonInvalidSchema},
      {"no key", replaced(kValid, "<keyMaterial>secret words</keyMaterial>", ""),
       wlan::kReasonInvalidSchema},
      {"two SSIDs", replaced(kValid, "</SSID>", "</SSID><SSID><name>x</name></SSID>"),
       wlan::kReasonInvalidSchema},
      {"empty name", replaced(kValid, "<name>User_Profile</name>", "<name></name>"),
       wlan::kReasonInvalidProfileName},
      {"empty SSID", replaced(kValid, "<name>Home Net</name>", "<name></name>"),
       wlan::kReasonInvalidSsid},
      {"33-byte SSID", replaced(kValid, "Home Net", std::string(33, 's')),
       wlan::kReasonInvalidSsid},
      {"wide SSID character", replaced(kValid, "Home Net", "Home&#x100;"),
       wlan::kReasonInvalidSsid},
      {"IBSS", replaced(kValid, ">ESS<", ">IBSS<"), wlan::kReasonInvalidSchema},
      {"other connection mode", replaced(kValid, ">auto<", ">sometimes<"),
       wlan::kReasonInvalidSchema},
      {"WEP", replaced(kValid, ">WPA2PSK<", ">open<"), wlan::kReasonUnsupportedSecurity},
      {"TKIP", replaced(kValid, ">AES<", ">TKIP<"), wlan::kReasonUnsupportedSecurity},
      {"802.1X", replaced(kValid, "<useOneX>false", "<useOneX>true"),
       wlan::kReasonUnsupportedSecurity},
      {"hex key", replaced(kValid, ">passPhrase<", ">networkKey<"),
       wlan::kReasonUnsupportedSecurity},
      {"protected key", replaced(kValid, "<protected>false", "<protected>true"),
       wlan::kReasonUnsupportedSecurity},
      {"7-character key", replaced(kValid, "secret words", "1234567"),
       wlan::kReasonInvalidKeyMaterial},
      {"64-character key", replaced(kValid, "secret words", std::string(64, 'k')),
       wlan::kReasonInvalidKeyMaterial},
      {"key with a tab", replaced(kValid, "secret words", "secret\twords"),
       wlan::kReasonInvalidKeyMaterial},
      {"key with a high byte", replaced(kValid, "secret words", "secret w\xF6rds"),
       wlan::kReasonInvalidKeyMaterial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wlan::Profile profile;
    wlan::ProfileCheck check = wlan::parseProfile(wide(c.document).c_str(), &profile);
    EXPECT_EQ(check.reason, c.reason) << check.fault;
    EXPECT_FALSE(check.fault.empty());
    EXPECT_EQ(check.fault.find("secret"), std::string::npos);
    EXPECT_TRUE(profile.passphrase.empty());
  }
}

TEST(ProfileValidation, RefusesUnitsBeyondEightBits) {
  std::u16string units = wide(kValid);
  units[units.find(u"Home")] = u'\u0100';
  EXPECT_EQ(wlan::parseProfile(units.c_str(), nullptr).reason, wlan::kReasonNotWellFormed);
}

TEST(ProfileValidation, StoredFormIsUtf8) {
  EXPECT_EQ(wlan::documentToUtf8(u"a\u00E9\u00FF"), "a\xC3\xA9\xC3\xBF");
}

}  // namespace
