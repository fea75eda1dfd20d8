// SPDX-License-Identifier: MIT
// iwd's network object paths and signal values.
#include "wlan/iwd/network_path.h"

#include <gtest/gtest.h>

namespace {

using wlan::iwd::parseNetworkPath;

constexpr char kDevice[] = "/net/connman/iwd/3/5";

TEST(NetworkPath, SsidBytesComeFromTheHexInThePath) {
  auto id = parseNetworkPath(kDevice, "/net/connman/iwd/3/5/4c61622657504132_psk");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->ssid, "Lab&WPA2");
  EXPECT_EQ(id->type, "psk");
  id = parseNetworkPath(kDevice, "/net/connman/iwd/3/5/00FF41_open");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->ssid, std::string("\x00\xff"
                                  "A",
                                  3));
  EXPECT_EQ(id->type, "open");
  EXPECT_EQ(wlan::iwd::ssidHex(id->ssid), "00ff41");
}

TEST(NetworkPath, ReadsIwdsSignExtendedBytes) {
  // iwd 2.3 names Café&Co's network 436166ffffffc3ffffffa926436f_psk.
  auto id = parseNetworkPath(kDevice, "/net/connman/iwd/3/5/436166ffffffc3ffffffa926436f_psk");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->ssid, "Caf\xc3\xa9&Co");
  // 32 bytes from 0x80 up: 256 digits.
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "ffffff80";
  id = parseNetworkPath(kDevice, std::string(kDevice) + "/" + hex + "_psk");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->ssid, std::string(32, '\x80'));
  EXPECT_FALSE(parseNetworkPath(kDevice, std::string(kDevice) + "/" + hex + "41_psk"));  // 33
  // ff bytes written plainly stay bytes of their own.
  id = parseNetworkPath(kDevice, "/net/connman/iwd/3/5/ffff41_psk");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->ssid,
            "\xff\xff"
            "A");
}

TEST(NetworkPath, OtherPathsAreNoNetworksOfTheDevice) {
  for (const char* path : {
           "/net/connman/iwd/3/6/4c61_psk",      // another device
           "/net/connman/iwd/3/55/4c61_psk",     // a device whose path only begins alike
           "/net/connman/iwd/3/5",               // the device itself
           "/net/connman/iwd/3/5/4c61",          // no type
           "/net/connman/iwd/3/5/4c6_psk",       // odd digits
           "/net/connman/iwd/3/5/4x61_psk",      // not hex
           "/net/connman/iwd/3/5/_psk",          // no SSID
           "/net/connman/iwd/3/5/4c61_",         // empty type
           "/net/connman/iwd/3/5/4c61_Psk",      // a type iwd does not write
           "/net/connman/iwd/3/5/4c61_psk/bss",  // deeper
           "/net/connman/iwd/3/5/"
           "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00_psk",  // 33 bytes
       }) {
    EXPECT_FALSE(parseNetworkPath(kDevice, path)) << path;
  }
  EXPECT_TRUE(parseNetworkPath(
      kDevice,
      "/net/connman/iwd/3/5/00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff_psk"));
}

TEST(NetworkPath, SignalInHundredthsOfDbmOnTheSharedScale) {
  struct Case {
    std::int16_t centiDbm;
    int dbm;
    std::uint32_t quality;
  };
  for (const Case& c : {Case{-3000, -30, 100}, Case{-5000, -50, 100}, Case{-6549, -65, 70},
                        Case{-6550, -66, 68}, Case{-8049, -80, 40}, Case{-10000, -100, 0},
                        Case{-12000, -120, 0}, Case{0, 0, 100}, Case{-32768, -328, 0}}) {
    EXPECT_EQ(wlan::iwd::dbmFromCentiDbm(c.centiDbm), c.dbm) << c.centiDbm;
    EXPECT_EQ(wlan::iwd::qualityFromCentiDbm(c.centiDbm), c.quality) << c.centiDbm;
  }
}

}  // namespace
