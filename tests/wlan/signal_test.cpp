// SPDX-License-Identifier: MIT
#include "wlan/shared/signal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

TEST(Signal, QualityIsTwiceDbmAboveMinus100) {
  const int dbm[] = {-101, -100, -99, -75, -51, -50, -49, 0, 20};
  const std::uint32_t quality[] = {0, 0, 2, 50, 98, 100, 100, 100, 100};
  for (std::size_t i = 0; i < std::size(dbm); ++i) {
    EXPECT_EQ(wlan::signalQualityFromDbm(dbm[i]), quality[i]) << dbm[i];
  }
}
