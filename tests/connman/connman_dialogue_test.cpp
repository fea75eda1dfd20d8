// SPDX-License-Identifier: MIT
// The whole dialogue through the built binary on the scripted ConnMan, with
// no WLAN_SERVICE setting: the automatic choice finds ConnMan on the bus,
// before the wpa_supplicant it runs over.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/client/dialogue.h"
#include "tests/connman/fake_connman.h"
#include "tests/support/fake_supplicant.h"
#include "wlan/shared/psk.h"

namespace {

using dialogue::kAllPrompts;
using dialogue::kJoined;
using dialogue::kNotJoined;
using dialogue::menu;
using nlohmann::json;

TEST(ConnmanDialogue, JoinsLeavesAndReportsAWrongKey) {
  json networks =
      json::array({{{"ssid", "LabWPA2"}, {"strength", 80}, {"passphrase", "correct horse"}},
                   {{"ssid", "Caf\xc3\xa9&Co"}, {"strength", 50}, {"passphrase", "espresso42"}}});
  testing_support::FakeConnman connman(
      json{{"devices", json::array({{{"name", "wlan0"}, {"networks", networks}}})}});
  ASSERT_TRUE(connman.ready());
  // The supplicant ConnMan runs over has a control socket too: not for the client.
  testing_support::TempDir supplicantDir;
  testing_support::FakeSupplicant supplicant(supplicantDir.file("wlan0"),
                                             testing_support::answeringOnlyPing("FAIL\n"));
  ASSERT_TRUE(supplicant.ready());
  std::map<std::string, std::string> environment = {{"DBUS_SYSTEM_BUS_ADDRESS", connman.address()},
                                                    {"CONNMAN_STATE_DIR", connman.stateDir()},
                                                    {"WPA_CTRL_DIR", supplicantDir.path()}};
  const std::string input =
      "1\n0\ncorrect horse\n2\n"  // join LabWPA2
      "2\n"                       // leave it
      "1\n1\nwrong horses\n2\n"   // a wrong passphrase for Café&Co
      "1\n1\nespresso42\n1\n"     // and the right one, as WPA-PSK
      "3\n";
  testing_support::ProgramRun run =
      testing_support::runProgram(WIFI_CLIENT_PATH, input, environment);
  std::vector<dialogue::Network> shown = {{"LabWPA2", 100, "WPA2PSK", ""},
                                          {"Caf\xc3\xa9&Co", 60, "WPA2PSK", ""}};
  EXPECT_EQ(run.out, dialogue::kStart + dialogue::kListing +
                         "\nInterface 0:wlan0 (Con\nListing wireless networks..........SSID of "
                         "wireless network obtained!\n" +
                         menu(shown) + kAllPrompts + kJoined + menu(shown) +
                         "\nDisconnected successfully" + menu(shown) + kAllPrompts + kNotJoined +
                         menu(shown) + kAllPrompts + kJoined + menu(shown));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.err.find("probably wrong"), std::string::npos) << run.err;
  // Neither the passphrases nor the keys reach the output; ConnMan's
  // directory holds the profile's latest key only.
  std::vector<std::string> secrets = {"correct horse", "wrong horses", "espresso42"};
  std::vector<std::string> keys = {wlan::derivePsk("correct horse", "LabWPA2"),
                                   wlan::derivePsk("wrong horses", "Caf\xc3\xa9&Co"),
                                   wlan::derivePsk("espresso42", "Caf\xc3\xa9&Co")};
  for (const std::string& secret : secrets) {
    EXPECT_EQ(run.out.find(secret), std::string::npos);
    EXPECT_EQ(run.err.find(secret), std::string::npos);
    for (const auto& file : std::filesystem::recursive_directory_iterator(connman.stateDir())) {
      EXPECT_EQ(testing_support::readFile(file.path()).find(secret), std::string::npos);
    }
  }
  for (const std::string& key : keys) {
    EXPECT_EQ(run.out.find(key), std::string::npos);
    EXPECT_EQ(run.err.find(key), std::string::npos);
  }
  EXPECT_NE(testing_support::readFile(connman.stateDir() + "/User_Profile.config").find(keys[2]),
            std::string::npos);
}

}  // namespace
