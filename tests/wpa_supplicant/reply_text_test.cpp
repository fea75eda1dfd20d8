// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/reply_text.h"

#include <gtest/gtest.h>

namespace {

using namespace wlan::wpa;

TEST(ReplyText, ReadsStatusFields) {
  // STATUS of a station joined to a WPA2 network, as the supplicant sends it.
  auto fields = parseFields(
      "bssid=02:00:00:00:00:00\nfreq=2412\nssid=LabWPA2\nid=0\nid_str=my prof\nmode=station\n"
      "pairwise_cipher=CCMP\ngroup_cipher=CCMP\nkey_mgmt=WPA2-PSK\nwpa_state=COMPLETED\n"
      "address=02:00:00:00:02:00\nuuid=a134bcd4-edf6-548b-87e5-49d3aedf9b60\n");
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->at("wpa_state"), "COMPLETED");
  EXPECT_EQ(fields->at("id_str"), "my prof");
  EXPECT_EQ(fields->at("key_mgmt"), "WPA2-PSK");
  EXPECT_FALSE(parseFields("wpa_state=COMPLETED\nthis is not a field\n"));
  EXPECT_FALSE(parseFields("=value\n"));
}

TEST(ReplyText, ReadsTheNetworkList) {
  auto list = parseNetworkList(
      "network id / ssid / bssid / flags\n"
      "0\tother\tany\t[CURRENT]\n"
      "1\tx\\tab\tany\t[DISABLED]\n"
      "2\tgroup\t02:00:00:00:00:01\t[DISABLED][P2P-PERSISTENT]\n"
      "3\t\tany\t\n");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_TRUE((*list)[0].current);
  EXPECT_FALSE((*list)[0].disabled);
  EXPECT_EQ((*list)[1].id, 1);
  EXPECT_TRUE((*list)[1].disabled);
  EXPECT_TRUE((*list)[2].persistent);
  EXPECT_EQ((*list)[3].id, 3);
  EXPECT_FALSE((*list)[3].disabled);

  EXPECT_TRUE(parseNetworkList("network id / ssid / bssid / flags\n"));
  // Cut short by the supplicant's reply size: the part line is left out.
  for (const char* cut : {"network id / ssid / bssid / flags\n0\tother\tany\t\n1\tx\\ta",
                          "network id / ssid / bssid / flags\n0\tother\tany\t\n1\tx\tany"}) {
    list = parseNetworkList(cut);
    ASSERT_TRUE(list) << cut;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, 0);
  }
  for (const char* garbage : {"", "FAIL\n", "network id / ssid / bssid / flags\nx\ty\tz\tw\n",
                              "network id / ssid / bssid / flags\n0\tother\n"}) {
    EXPECT_FALSE(parseNetworkList(garbage)) << garbage;
  }
}

TEST(ReplyText, DecodesGetNetworkValues) {
  // Printable values come quoted, others as hex.
  EXPECT_EQ(decodeStringValue("\"my prof\""), "my prof");
  EXPECT_EQ(decodeStringValue("\"say \"hi\"\""), "say \"hi\"");
  EXPECT_EQ(decodeStringValue("41ff00"), std::string("A\xff\0", 3));
  EXPECT_EQ(decodeStringValue(""), "");
  EXPECT_FALSE(decodeStringValue("FAIL"));
  EXPECT_FALSE(decodeStringValue("\"unterminated"));
  EXPECT_FALSE(decodeStringValue("abc"));
  EXPECT_EQ(bytesToHex(std::string("A\xff\0", 3)), "41ff00");
}

TEST(ReplyText, UndoesTheSupplicantsEscaping) {
  EXPECT_EQ(decodeEscaped("Caf\\xc3\\xa9 \\\"x\\\"\\x01\\\\"), "Caf\xc3\xa9 \"x\"\x01\\");
  EXPECT_EQ(decodeEscaped("a\\tb\\nc\\rd\\e"), "a\tb\nc\rd\033");
  for (const char* bad : {"trailing\\", "\\x4", "\\xzz", "\\q"}) {
    EXPECT_FALSE(decodeEscaped(bad)) << bad;
  }
}

TEST(ReplyText, ReadsOkAndNumbers) {
  EXPECT_TRUE(isOk("OK\n"));
  EXPECT_TRUE(isOk("OK"));
  EXPECT_FALSE(isOk("FAIL\n"));
  EXPECT_FALSE(isOk("OKAY\n"));
  EXPECT_EQ(parseNumber("12\n"), 12);
  EXPECT_FALSE(parseNumber("FAIL\n"));
  EXPECT_FALSE(parseNumber("-1\n"));
  EXPECT_FALSE(parseNumber("1 2"));
  EXPECT_FALSE(parseNumber(""));
}

}  // namespace
