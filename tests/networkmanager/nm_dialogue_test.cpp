// SPDX-License-Identifier: MIT
// The whole dialogue on the scripted NetworkManager, with no WLAN_SERVICE
// setting: the automatic choice finds NetworkManager, the listing shows each
// SSID once, a join, a disconnect and a wrong passphrase, standard output
// compared byte for byte with the texts the radio lab expects.
#include <gtest/gtest.h>

#include "tests/client/dialogue.h"
#include "tests/networkmanager/nm_fixture.h"
#include "wlan/shared/psk.h"

namespace {

using nlohmann::json;
using NmDialogue = testing_support::NmFake;

std::string expected(const std::string& name) {
  return testing_support::readFile(std::string(LAB_EXPECTED) + "/" + name);
}

TEST_F(NmDialogue, FindsNetworkManagerByItself) {
  start(testing_support::scenarioWith(
      {
          {{"ssid", "HomeNet"}, {"strength", 64}},
          {{"ssid", "OldRouter"}, {"strength", 58}, {"rsn", 0}, {"wpa", 0x188}},
          {{"ssid", "HomeNet"}, {"strength", 92}},
      },
      {{"HomeNet", "correct horse"}, {"OldRouter", "legacy-wpa-key"}}));
  const std::string listing =
      dialogue::menu({{"HomeNet", 92, "WPA2PSK", ""}, {"OldRouter", 58, "WPAPSK", ""}});
  const std::string input =
      "1\n0\ncorrect horse\n2\n"   // join HomeNet
      "2\n"                        // disconnect
      "1\n1\nlegacy-wpa-key\n1\n"  // join OldRouter with WPA
      "1\n0\nnot the key\n2\n"     // a wrong passphrase
      "3\n";
  testing_support::ProgramRun run =
      testing_support::runProgram(WIFI_CLIENT_PATH, input,
                                  {{"DBUS_SYSTEM_BUS_ADDRESS", address()},
                                   {"WPA_CTRL_DIR", dir.path()},
                                   {"WLAN_CONNECT_TIMEOUT_MS", "5000"}});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, dialogue::kStart + dialogue::kListing +
                         "\nInterface 0:wlan0 (Net\nListing wireless networks..........SSID of "
                         "wireless network obtained!\n" +
                         listing + expected("connected.out") + listing +
                         expected("disconnected.out") + listing + expected("connected.out") +
                         listing + expected("connect-error.out") + listing);
  // One line, for the wrong passphrase.
  EXPECT_EQ(testing_support::lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("probably wrong"), std::string::npos) << run.err;
  EXPECT_TRUE(called("Set Autoconnect=False"));

  // One connection, the last one stored, holding the derived key only.
  json stored = store();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["connection"]["id"], "User_Profile");
  EXPECT_TRUE(stored[0]["802-11-wireless-security"]["psk"] ==
              wlan::derivePsk("not the key", "HomeNet"));
  for (const char* passphrase : {"correct horse", "legacy-wpa-key", "not the key"}) {
    EXPECT_EQ(storeText().find(passphrase), std::string::npos);
    EXPECT_EQ(run.err.find(passphrase), std::string::npos);
  }
}

}  // namespace
