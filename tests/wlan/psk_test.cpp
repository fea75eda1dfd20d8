// SPDX-License-Identifier: MIT
#include "wlan/shared/psk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keys are secrets too: compared with EXPECT_TRUE so a failure never prints one.
TEST(PskDerivation, MatchesTheStandardsTestVectors) {
  // IEEE 802.11i, annex H.4.
  EXPECT_TRUE(wlan::derivePsk("password", "IEEE") ==
              "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e");
  EXPECT_TRUE(wlan::derivePsk("ThisIsAPassword", "ThisIsASSID") ==
              "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af");
}

TEST(PskDerivation, SaltsWithTheSsidsExactBytes) {
  // An SSID with a NUL and a high byte must not be cut or re-encoded.
  std::string odd("a\0\xff", 3);
  std::string key = wlan::derivePsk("password", odd);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_FALSE(key == wlan::derivePsk("password", "a"));
  EXPECT_FALSE(key == wlan::derivePsk("password", std::string("a\0\xfe", 3)));
}

}  // namespace
