// SPDX-License-Identifier: MIT
// Connecting, the access-point query and disconnecting against the test
// world: each outcome its own code, and an explanation where a person can
// act on it.
#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using testing_support::lines;

TEST_F(SimTest, ConnectOutcomes) {
  struct Case {
    const char* what;
    const char* ssid;  // of the stored profile; null: none stored
    const char* authentication;
    const char* passphrase;
    std::uint32_t bssType;
    ResultCode expected;
    const char* explanation;  // part of the one line on standard error; null: no line
  };
  const Case cases[] = {
      {"right passphrase", "HomeNet", "WPA2PSK", "correct horse", 1, kSuccess, nullptr},
      {"WPA network", "OldNet", "WPAPSK", "old but gold", 1, kSuccess, nullptr},
      {"any passphrase when the world sets none", "AnyKey", "WPA2PSK", "anything goes", 1, kSuccess,
       nullptr},
      {"independent network, its own BSS type", "Adhoc", "WPA2PSK", "adhoc secret", 2, kSuccess,
       nullptr},
      {"any BSS type", "Adhoc", "WPA2PSK", "adhoc secret", kBssTypeAny, kSuccess, nullptr},
      {"wrong passphrase", "HomeNet", "WPA2PSK", "wrong horse", 1, kErrorInvalidPassword,
       "the passphrase for network \"HomeNet\" is wrong"},
      {"WPA profile for a WPA2 network", "HomeNet", "WPAPSK", "correct horse", 1, kErrorBadProfile,
       "network \"HomeNet\" uses WPA2PSK, the profile WPAPSK"},
      {"profile for an open network", "Open Cafe", "WPA2PSK", "anything goes", 1, kErrorBadProfile,
       "network \"Open Cafe\" uses no security (open), the profile WPA2PSK"},
      {"network not in the world", "Elsewhere", "WPA2PSK", "anything goes", 1,
       kErrorNetworkUnreachable, "network \"Elsewhere\" is not in range"},
      {"network of another BSS type", "Adhoc", "WPA2PSK", "adhoc secret", 1,
       kErrorNetworkUnreachable, "network \"Adhoc\" is not in range"},
      {"network without access points", "Ghost", "WPA2PSK", "ghost secret", 1,
       kErrorNetworkUnreachable, "network \"Ghost\" is not in range"},
      {"no stored profile", nullptr, nullptr, nullptr, 1, kErrorNotFound,
       "no profile named \"User_Profile\" is stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useWorld();
    open();
    if (c.ssid != nullptr) {
      ReasonCode reason = 1;
      ASSERT_EQ(setProfile("User_Profile", c.ssid, c.authentication, c.passphrase, &reason),
                kSuccess);
      ASSERT_EQ(reason, 0u);
    }
    CapturedStderr err;
    EXPECT_EQ(connect(u"User_Profile", c.bssType), c.expected);
    std::string text = err.text();
    EXPECT_TRUE(holdsNoSecret(text));
    if (c.explanation == nullptr) {
      EXPECT_EQ(redacted(text), "");
    } else {
      EXPECT_EQ(redacted(text), std::string("wifi-client: ") + c.explanation + "\n");
    }
  }
}

TEST_F(SimTest, ConnectRefusesWhatIsNotAProfileConnection) {
  useWorld();
  open();
  ReasonCode reason = 1;
  ASSERT_EQ(setProfile("User_Profile", "HomeNet", "WPA2PSK", "correct horse", &reason), kSuccess);
  EXPECT_EQ(connect(u"User_Profile", 1, 1), kErrorInvalidParameter);  // not profile mode

  ConnectionParameters parameters{kConnectionModeProfile, nullptr, nullptr, nullptr, 1, 0};
  EXPECT_EQ(WlanConnect(handle, &iface, &parameters, nullptr), kErrorInvalidParameter);

  // An SSID beside the profile that names another network.
  SsidRecord other{5, {'O', 'l', 'd', 'N', 'e'}};
  parameters.profile = u"User_Profile";
  parameters.ssid = &other;
  EXPECT_EQ(WlanConnect(handle, &iface, &parameters, nullptr), kErrorInvalidParameter);
  SsidRecord own{7, {'H', 'o', 'm', 'e', 'N', 'e', 't'}};
  parameters.ssid = &own;
  EXPECT_EQ(WlanConnect(handle, &iface, &parameters, nullptr), kSuccess);

  Guid unknown{};
  parameters.ssid = nullptr;
  EXPECT_EQ(WlanConnect(handle, &unknown, &parameters, nullptr), kErrorInvalidParameter);
  EXPECT_EQ(WlanDisconnect(handle, &unknown, nullptr), kErrorInvalidParameter);
}

TEST_F(SimTest, DisconnectSucceedsConnectedOrNot) {
  useWorld();
  open();
  EXPECT_EQ(WlanDisconnect(handle, &iface, nullptr), kSuccess);
  ReasonCode reason = 1;
  ASSERT_EQ(setProfile("User_Profile", "HomeNet", "WPA2PSK", "correct horse", &reason), kSuccess);
  ASSERT_EQ(connect(u"User_Profile"), kSuccess);
  EXPECT_EQ(WlanDisconnect(handle, &iface, nullptr), kSuccess);
  EXPECT_EQ(WlanDisconnect(handle, &iface, nullptr), kSuccess);
}

TEST_F(SimTest, BssListOutcomes) {
  struct Case {
    const char* what;
    std::string ssid;
    std::uint32_t bssType;
    ResultCode expected;
    std::uint32_t entries;
  };
  const Case cases[] = {
      {"two access points", "HomeNet", 1, kSuccess, 2},
      {"open network", "Open Cafe", 1, kSuccess, 1},
      {"SSID text cannot carry",
       std::string("\0\xff"
                   "A",
                   3),
       1, kSuccess, 1},
      {"any BSS type", "Adhoc", kBssTypeAny, kSuccess, 1},
      {"other BSS type", "HomeNet", 2, kErrorNotFound, 0},
      {"no access points", "Ghost", 1, kErrorNotFound, 0},
      {"not in the world", "Elsewhere", 1, kErrorNotFound, 0},
      {"a prefix of a listed SSID", "Home", 1, kErrorNotFound, 0},
  };
  useWorld();
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BssList* list = nullptr;
    CapturedStderr err;
    ASSERT_EQ(bssList(c.ssid, c.bssType, &list), c.expected);
    std::string text = err.text();
    if (c.expected != kSuccess) {
      EXPECT_EQ(lines(text).size(), 1u) << redacted(text);
      continue;
    }
    EXPECT_EQ(redacted(text), "");
    ASSERT_EQ(list->itemCount, c.entries);
    for (std::uint32_t i = 0; i < list->itemCount; ++i) {
      const BssEntry& entry = list->entries[i];
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.ssid.ssid), entry.ssid.length),
                c.ssid);
      EXPECT_LE(entry.linkQuality, 100u);
      EXPECT_EQ(entry.bssid[0] & 3, 2) << "a locally administered unicast address";
    }
    if (list->itemCount == 2) {
      EXPECT_NE(std::memcmp(list->entries[0].bssid, list->entries[1].bssid, 6), 0);
    }
  }
}

}  // namespace
}  // namespace sim_test
