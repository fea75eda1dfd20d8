// SPDX-License-Identifier: MIT
#include "client/profile_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "wlan/profile.h"

namespace {

std::string build(const char* name, const char* ssid, const char* authentication,
                  const char* passphrase) {
  char document[kProfileDocumentBytes];
  EXPECT_TRUE(
      buildProfileDocument(name, ssid, authentication, passphrase, document, sizeof document));
  return document;
}

std::u16string wide(const std::string& text) {
  std::vector<char16_t> units(kWideProfileDocumentUnits, 0);
  EXPECT_NE(toWideText(text.c_str(), units.data(), units.size()), 0u);
  return units.data();
}

TEST(ProfileDocument, PlainCaseIsTheTemplateWithTheValuesInPlace) {
  EXPECT_EQ(build("User_Profile", "abc", "WPA2PSK", "abcdefgh"),
            "<?xml version=\"1.0\"?><WLANProfile "
            "xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\"><name>User_Profile</"
            "name><SSIDConfig><SSID><name>abc</name></SSID><nonBroadcast>false</nonBroadcast></"
            "SSIDConfig><connectionType>ESS</connectionType><connectionMode>auto</"
            "connectionMode><autoSwitch>false</autoSwitch><MSM><security><authEncryption><"
            "authentication>WPA2PSK</authentication><encryption>AES</encryption><useOneX>false</"
            "useOneX><FIPSMode "
            "xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v2\">false</FIPSMode></"
            "authEncryption><sharedKey><keyType>passPhrase</keyType><protected>false</"
            "protected><keyMaterial>abcdefgh</keyMaterial></sharedKey></security></MSM></"
            "WLANProfile>");
}

TEST(ProfileDocument, TemplateWithoutValuesIs652Characters) {
  EXPECT_EQ(build("", "", "", "").size(), 652u);
}

// Markup characters must come back as the same text, and the document must
// stay well-formed and valid for a service.
TEST(ProfileDocument, SsidAndPassphraseAreCharacterData) {
  struct Case {
    const char* ssid;
    const char* passphrase;
  };
  for (Case c :
       {Case{"Caf&Co", "a&b<c>d e"}, Case{"<tag>", "&amp;&lt;x"}, Case{"a>b&&<", "<<<>>>&&&"}}) {
    SCOPED_TRACE(c.ssid);
    std::string document = build("User_Profile", c.ssid, "WPAPSK", c.passphrase);
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(document.c_str()));
    pugi::xml_node root = xml.child("WLANProfile");
    EXPECT_STREQ(root.child("SSIDConfig").child("SSID").child("name").child_value(), c.ssid);
    const char* key =
        root.child("MSM").child("security").child("sharedKey").child("keyMaterial").child_value();
    EXPECT_TRUE(std::strcmp(key, c.passphrase) == 0);

    wlan::Profile profile;
    EXPECT_EQ(wlan::parseProfile(wide(document).c_str(), &profile).reason, 0u);
    EXPECT_EQ(profile.ssid, c.ssid);
    EXPECT_TRUE(profile.passphrase == c.passphrase);
  }
}

TEST(ProfileDocument, EveryHighByteOfAnSsidSurvivesTheWideForm) {
  for (int first : {0x80, 0xA0, 0xC0, 0xE0}) {
    std::string ssid;
    for (int b = first; b < first + 32; ++b) ssid.push_back(static_cast<char>(b));
    std::u16string units = wide(build("User_Profile", ssid.c_str(), "WPA2PSK", "password"));
    std::u16string expected;
    for (unsigned char byte : ssid) expected.push_back(byte);
    EXPECT_NE(units.find(u"<SSID><name>" + expected + u"</name>"), std::u16string::npos);
    wlan::Profile profile;
    ASSERT_EQ(wlan::parseProfile(units.c_str(), &profile).reason, 0u);
    EXPECT_EQ(profile.ssid, ssid);
  }
}

TEST(WideText, CarriesTheTerminatorAndLeavesTheRestZero) {
  std::string text(700, 'x');
  text[0] = static_cast<char>(0xFF);
  std::vector<char16_t> units(kWideProfileDocumentUnits, 0);
  EXPECT_EQ(toWideText(text.c_str(), units.data(), units.size()), 701u);
  EXPECT_EQ(units[0], 0x00FF);
  for (std::size_t i = 1; i < 700; ++i) ASSERT_EQ(units[i], u'x') << i;
  for (std::size_t i = 700; i < units.size(); ++i) ASSERT_EQ(units[i], 0) << i;
}

TEST(WideText, TextThatDoesNotFitIsAnErrorAndWritesNothing) {
  std::vector<char16_t> units(4, u'#');
  EXPECT_EQ(toWideText("abcd", units.data(), units.size()), 0u);
  EXPECT_EQ(std::u16string(units.begin(), units.end()), u"####");
  EXPECT_EQ(toWideText("abc", units.data(), units.size()), 4u);
}

TEST(ProfileDocument, LongestDocumentIs986CharactersAndFits) {
  std::string ssid(32, '&');
  std::string passphrase(31, '&');  // "&amp;", the longest reference
  std::string document = build("User_Profile", ssid.c_str(), "WPA2PSK", passphrase.c_str());
  EXPECT_EQ(document.size(), 986u);
  std::vector<char16_t> units(kWideProfileDocumentUnits, 0);
  EXPECT_EQ(toWideText(document.c_str(), units.data(), units.size()), 987u);

  // One byte short of room is refused, not cut.
  char small[986];
  EXPECT_FALSE(buildProfileDocument("User_Profile", ssid.c_str(), "WPA2PSK", passphrase.c_str(),
                                    small, sizeof small));
  EXPECT_EQ(small[0], '\0');
}

}  // namespace
