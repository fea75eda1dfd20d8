// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/event.h"

#include <gtest/gtest.h>

namespace {

using namespace wlan::wpa;

TEST(EventParsing, ReadsTheEventsAJoinAndAScanEndWith) {
  struct Case {
    const char* message;
    EventKind kind;
    int networkId;
    const char* reason;
    const char* status;
  };
  // Captured from a monitor connection (wired and hwsim lab), plus the
  // rejects in the form the supplicant's sources print them.
  const Case cases[] = {
      {"<3>CTRL-EVENT-SCAN-RESULTS ", EventKind::kScanResults, -1, "", ""},
      {"<3>CTRL-EVENT-SCAN-FAILED ret=-16", EventKind::kScanFailed, -1, "", "-16"},
      {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:00 completed [id=0 id_str=]",
       EventKind::kConnected, 0, "", ""},
      {"<3>CTRL-EVENT-CONNECTED - Connection to 01:80:c2:00:00:03 completed [id=12 "
       "id_str=id=7 x]",
       EventKind::kConnected, 12, "", ""},
      {"<3>CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"LabWPA2\" auth_failures=1 duration=10 "
       "reason=WRONG_KEY",
       EventKind::kTempDisabled, 0, "WRONG_KEY", ""},
      // An SSID cannot pass for the reason that follows it.
      {"<3>CTRL-EVENT-SSID-TEMP-DISABLED id=4 ssid=\"a \\\" reason=WRONG_KEY\" "
       "auth_failures=2 duration=20 reason=CONN_FAILED",
       EventKind::kTempDisabled, 4, "CONN_FAILED", ""},
      {"<3>CTRL-EVENT-NETWORK-NOT-FOUND ", EventKind::kNetworkNotFound, -1, "", ""},
      {"<3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:00:00 status_code=17", EventKind::kAssocReject,
       -1, "", "17"},
      {"<3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:00:00 auth_type=0 auth_transaction=2 "
       "status_code=1",
       EventKind::kAuthReject, -1, "", "1"},
      {"<2>CTRL-EVENT-TERMINATING ", EventKind::kTerminating, -1, "", ""},
      {"IFNAME=wlan0 <3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:00 completed "
       "[id=3 id_str=]",
       EventKind::kConnected, 3, "", ""},
      {"<3>CTRL-EVENT-DISCONNECTED bssid=02:00:00:00:00:00 reason=15", EventKind::kOther, -1, "",
       ""},
      {"<3>Associated with 01:80:c2:00:00:03", EventKind::kOther, -1, "", ""},
      {"<3>CTRL-EVENT-SCAN-STARTED ", EventKind::kScanStarted, -1, "", ""},
      {"", EventKind::kOther, -1, "", ""},
      {"<3", EventKind::kOther, -1, "", ""},
      {"\xff\xfe<3>CTRL-EVENT-CONNECTED", EventKind::kOther, -1, "", ""},
  };
  for (const Case& c : cases) {
    Event event = parseEvent(c.message);
    EXPECT_EQ(event.kind, c.kind) << c.message;
    EXPECT_EQ(event.networkId, c.networkId) << c.message;
    EXPECT_EQ(event.reason, c.reason) << c.message;
    EXPECT_EQ(event.status, c.status) << c.message;
  }
}

TEST(EventParsing, AConnectedEventWithoutAnIdNamesNoNetwork) {
  EXPECT_EQ(
      parseEvent("<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:00 completed").networkId,
      -1);
  EXPECT_EQ(parseEvent("<3>CTRL-EVENT-CONNECTED - [id=x id_str=]").networkId, -1);
}

}  // namespace

// The scan results read last still hold after an event only when it could
// not have changed them; anything unknown may have.
TEST(EventParsing, TellsWhetherTheScanResultsMayHaveChanged) {
  struct Case {
    const char* message;
    bool touchesScan;
  };
  const Case cases[] = {
      {"<3>CTRL-EVENT-NETWORK-ADDED 4", false},
      {"<3>CTRL-EVENT-NETWORK-REMOVED 3", false},
      {"<3>CTRL-EVENT-SCAN-STARTED ", false},
      {"IFNAME=wlan0 <3>CTRL-EVENT-NETWORK-ADDED 4", false},
      {"<3>CTRL-EVENT-SCAN-RESULTS ", true},
      {"<3>CTRL-EVENT-BSS-ADDED 7 02:00:00:00:00:07", true},
      {"<3>CTRL-EVENT-BSS-REMOVED 7 02:00:00:00:00:07", true},
      {"<3>Trying to associate with 02:00:00:00:00:00 (SSID='LabWPA2' freq=2412 MHz)", true},
      {"<3>CTRL-EVENT-NETWORK-ADDEDX", true},
      {"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseEvent(c.message).touchesScan, c.touchesScan) << c.message;
  }
}
