// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/scan_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wlan/wpa_supplicant/bss_reply.h"

namespace {

using namespace wlan::wpa;

// As the supplicant answers BSS RANGE=0- MASK=0x21893 for a WPA2 access
// point whose SSID is "Caf\xc3\xa9 \"x\"\x01\\" (set with hostapd's ssid2=),
// and for an open one that hides its SSID.
const char kWpa2Bss[] =
    "id=0\nbssid=02:00:00:00:00:00\ncapabilities=0x0411\nlevel=-30\n"
    "flags=[WPA2-PSK-CCMP][ESS]\nssid=Caf\\xc3\\xa9 \\\"x\\\"\\x01\\\\\n====\n";
const char kHiddenBss[] =
    "id=1\nbssid=02:00:00:00:01:00\ncapabilities=0x0401\nlevel=-30\nflags=[ESS]\nssid=\n####\n";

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

TEST(BssReply, ReadsABatchOfEntriesWithTheirExactSsidBytes) {
  auto batch = parseBssBatch(std::string(kWpa2Bss) + kHiddenBss);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->last);
  ASSERT_EQ(batch->records.size(), 2u);
  const BssRecord& wpa2 = batch->records[0];
  EXPECT_EQ(wpa2.id, 0);
  EXPECT_EQ(wpa2.ssid, "Caf\xc3\xa9 \"x\"\x01\\");
  EXPECT_EQ(wpa2.level, -30);
  EXPECT_EQ(wpa2.capabilities, 0x0411u);
  EXPECT_EQ(wpa2.flags, "[WPA2-PSK-CCMP][ESS]");
  EXPECT_EQ(wpa2.bssid[0], 0x02);
  EXPECT_EQ(wpa2.bssid[5], 0x00);
  const BssRecord& hidden = batch->records[1];
  EXPECT_EQ(hidden.id, 1);
  EXPECT_EQ(hidden.bssid[4], 0x01);
  EXPECT_EQ(hidden.ssid, "");

  // Cut where the next entry no longer fitted: more to ask for.
  batch = parseBssBatch(kWpa2Bss);
  ASSERT_TRUE(batch);
  EXPECT_FALSE(batch->last);
  EXPECT_EQ(batch->records.size(), 1u);
  // Nothing in the range: the list has ended.
  batch = parseBssBatch("");
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->last);
  EXPECT_TRUE(batch->records.empty());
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
  const std::string cases[] = {
      "FAIL\n",
      "garbage",
      good.substr(0, good.size() - 5),  // no delimiter: cut short
      good.substr(0, 30),
      good + "id=1\n",                 // an entry after the last delimiter
      std::string(kHiddenBss) + good,  // an entry after the list's end
      without("id=0\n"),
      without("level=-30\n"),
      without("capabilities=0x0411\n"),
      without("flags=[WPA2-PSK-CCMP][ESS]\n"),
      with("ssid=Caf", "notssid=Caf"),
      with("bssid=02:00:00:00:00:00", "bssid=02:00:00:00:00"),
      with("bssid=02:00:00:00:00:00", "bssid=02-00-00-00-00-00"),
      with("level=-30", "level=strong"),
      with("capabilities=0x0411", "capabilities=411"),
      with("id=0", "id=-3"),
      with("ssid=Caf\\xc3", "ssid=Caf\\xc"),             // a broken escape
      with("ssid=Caf", "ssid=" + std::string(30, 'x')),  // 33 bytes and more
  };
  for (const std::string& text : cases) EXPECT_FALSE(parseBssBatch(text)) << text;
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
