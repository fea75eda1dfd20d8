#include "wlan/wpa_supplicant/scan_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wlan/wpa_supplicant/bss_reply.h"

namespace {

using namespace wlan::wpa;

// Captured in the hwsim lab: BSS FIRST MASK=0x1493 for a WPA2 access point
// whose SSID is "Caf\xc3\xa9 \"x\"\x01\\" (set with hostapd's ssid2=), and
// BSS NEXT-0 for an open one that hides its SSID.
const char kWpa2Bss[] =
    "id=0\nbssid=02:00:00:00:00:00\ncapabilities=0x0411\nlevel=-30\n"
    "ie=000b436166c3a920227822015c010882848b960c1218240301012a010432043048606c30140100000fac04"
    "0100000fac040100000fac0200003b0251007f080400400200000040\n"
    "ssid=Caf\\xc3\\xa9 \\\"x\\\"\\x01\\\\\n";
const char kHiddenBss[] =
    "id=1\nbssid=02:00:00:00:01:00\ncapabilities=0x0401\nlevel=-30\n"
    "ie=0000010882848b960c1218240301060504000200002a010432043048606c3b0251007f080400400200000040\n"
    "ssid=\n";

BssRecord record(const std::string& ssid, int level, unsigned capabilities, std::uint8_t last) {
  BssRecord r;
  r.ssid = ssid;
  r.level = level;
  r.capabilities = capabilities;
  r.bssid[5] = last;
  return r;
}

std::string ssidOf(const SsidRecord& ssid) {
  return std::string(reinterpret_cast<const char*>(ssid.ssid), ssid.length);
}

TEST(BssReply, TakesTheSsidBytesFromTheInformationElements) {
  auto wpa2 = parseBss(kWpa2Bss);
  ASSERT_TRUE(wpa2);
  EXPECT_EQ(wpa2->id, 0);
  EXPECT_EQ(wpa2->ssid, "Caf\xc3\xa9 \"x\"\x01\\");
  EXPECT_EQ(wpa2->level, -30);
  EXPECT_EQ(wpa2->capabilities, 0x0411u);
  EXPECT_EQ(wpa2->bssid[0], 0x02);
  EXPECT_EQ(wpa2->bssid[5], 0x00);

  auto hidden = parseBss(kHiddenBss);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->id, 1);
  EXPECT_EQ(hidden->bssid[4], 0x01);
  EXPECT_EQ(hidden->ssid, "");
}

TEST(BssReply, FallsBackToTheEscapedSsidWithoutElements) {
  auto bss = parseBss(
      "id=7\nbssid=0a:1b:2c:3d:4e:5f\ncapabilities=0x0011\nlevel=-71\nssid=Caf\\xc3\\xa9\\t\n");
  ASSERT_TRUE(bss);
  EXPECT_EQ(bss->ssid, "Caf\xc3\xa9\t");
  EXPECT_EQ(bss->bssid[5], 0x5f);
  EXPECT_EQ(bss->level, -71);
}

TEST(BssReply, RefusesGarbage) {
  const std::string good = kWpa2Bss;
  auto without = [&](const std::string& line) {
    std::string text = good;
    text.erase(text.find(line), line.size());
    return text;
  };
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  auto withElements = [&](const std::string& hex) {
    std::string text = good;
    std::size_t at = text.find("ie=") + 3;
    text.replace(at, text.find('\n', at) - at, hex);
    return text;
  };
  const std::string cases[] = {
      "FAIL\n",
      "garbage",
      without("id=0\n"),
      without("level=-30\n"),
      without("capabilities=0x0411\n"),
      with("bssid=02:00:00:00:00:00", "bssid=02:00:00:00:00"),
      with("bssid=02:00:00:00:00:00", "bssid=02-00-00-00-00-00"),
      with("level=-30", "level=strong"),
      with("capabilities=0x0411", "capabilities=411"),
      with("id=0", "id=-3"),
      withElements("000b436166c3a9"),      // the SSID element runs past the list
      withElements("0103010203000b4361"),  // so does one after another element
      withElements("01"),                  // half an element header
      withElements("00zz"),
      withElements("0021" + std::string(66, '4')),  // a 33-byte SSID
  };
  for (const std::string& text : cases) EXPECT_FALSE(parseBss(text)) << text;
}

TEST(ScanResults, ListsOneEntryPerNetworkStrongestFirst) {
  std::string odd("\x01\xff\0x", 4);
  std::vector<BssRecord> scan = {
      record("Home", -80, 0x0411, 1),
      record("Cafe", -40, 0x0401, 2),
      record("Home", -55, 0x0411, 3),                // the same network's stronger access point
      record("Home", -20, 0x0402 | 0x10, 4),         // same SSID, independent: another network
      record("", -10, 0x0411, 5),                    // hidden
      record(std::string(3, '\0'), -10, 0x0411, 6),  // hidden, length kept
      record("Mesh", -30, 0x0400, 7),                // neither ESS nor IBSS
      record(odd, -100, 0x0011, 8),
      record("Far", -120, 0x0001, 9),
  };
  auto list = availableNetworks(scan);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(ssidOf(list[0].ssid), "Home");
  EXPECT_EQ(list[0].bssType, kBssTypeIndependent);
  EXPECT_EQ(list[0].signalQuality, 100u);
  EXPECT_TRUE(list[0].securityEnabled);
  EXPECT_EQ(ssidOf(list[1].ssid), "Cafe");
  EXPECT_EQ(list[1].signalQuality, 100u);
  EXPECT_FALSE(list[1].securityEnabled);
  EXPECT_EQ(ssidOf(list[2].ssid), "Home");
  EXPECT_EQ(list[2].bssType, kBssTypeInfrastructure);
  EXPECT_EQ(list[2].signalQuality, 90u);
  EXPECT_TRUE(list[2].securityEnabled);
  EXPECT_EQ(ssidOf(list[3].ssid), odd);
  EXPECT_EQ(list[3].signalQuality, 0u);
  EXPECT_EQ(ssidOf(list[4].ssid), "Far");
  EXPECT_EQ(list[4].signalQuality, 0u);
}

TEST(ScanResults, FindsANetworksAccessPoints) {
  std::vector<BssRecord> scan = {record("Home", -80, 0x0411, 1), record("Homes", -40, 0x0411, 2),
                                 record("Home", -55, 0x0402, 3), record("Home", -60, 0x0411, 4)};
  SsidRecord home{4, {'H', 'o', 'm', 'e'}};
  auto infrastructure = accessPointsOf(scan, home, kBssTypeInfrastructure);
  ASSERT_EQ(infrastructure.size(), 2u);
  EXPECT_EQ(infrastructure[0].bssid[5], 1);
  EXPECT_EQ(infrastructure[0].rssi, -80);
  EXPECT_EQ(infrastructure[0].linkQuality, 40u);
  EXPECT_EQ(infrastructure[1].bssid[5], 4);
  EXPECT_EQ(ssidOf(infrastructure[1].ssid), "Home");
  EXPECT_EQ(accessPointsOf(scan, home, kBssTypeAny).size(), 3u);
  SsidRecord none{3, {'H', 'o', 'm'}};
  EXPECT_TRUE(accessPointsOf(scan, none, kBssTypeAny).empty());
}

}  // namespace
