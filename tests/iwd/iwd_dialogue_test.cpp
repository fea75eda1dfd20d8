// SPDX-License-Identifier: MIT
// The whole dialogue through the built binary on the scripted iwd, with no
// WLAN_SERVICE setting: the automatic choice finds iwd on the bus.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/client/dialogue.h"
#include "tests/iwd/fake_iwd.h"
#include "wlan/shared/psk.h"

namespace {

using dialogue::kAllPrompts;
using dialogue::kJoined;
using dialogue::kNotJoined;
using dialogue::menu;
using nlohmann::json;

TEST(IwdDialogue, JoinsLeavesFailsAndJoinsAgainThroughTheAgent) {
  json networks =
      json::array({{{"ssid", "LabWPA2"}, {"signal", -4000}, {"passphrase", "correct horse"}},
                   {{"ssid", "Caf\xc3\xa9&Co"}, {"signal", -7000}, {"passphrase", "espresso42"}}});
  testing_support::FakeIwd iwd(
      json{{"devices", json::array({{{"name", "wlan0"}, {"networks", networks}}})}});
  ASSERT_TRUE(iwd.ready());
  testing_support::TempDir noSupplicant;
  std::map<std::string, std::string> environment = {{"DBUS_SYSTEM_BUS_ADDRESS", iwd.address()},
                                                    {"IWD_STATE_DIR", iwd.stateDir()},
                                                    {"WPA_CTRL_DIR", noSupplicant.path()}};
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
  EXPECT_EQ(run.out,
            dialogue::kStart + dialogue::kListing +
                "\nInterface 0:wlan0 (iwd\nListing wireless networks..........SSID of wireless "
                "network obtained!\n" +
                menu(shown) + kAllPrompts + kJoined + menu(shown) + "\nDisconnected successfully" +
                menu(shown) + kAllPrompts + kNotJoined + menu(shown) + kAllPrompts + kJoined +
                menu(shown));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.err.find("probably wrong"), std::string::npos) << run.err;
  EXPECT_EQ(iwd.logOf("agent").back(), json({{"agent", "asked"}, {"right", true}}));
  // Neither the passphrases nor the keys reach the output; iwd's directory
  // holds the keys only.
  std::vector<std::string> secrets = {"correct horse", "wrong horses", "espresso42"};
  std::vector<std::string> keys = {wlan::derivePsk("correct horse", "LabWPA2"),
                                   wlan::derivePsk("wrong horses", "Caf\xc3\xa9&Co"),
                                   wlan::derivePsk("espresso42", "Caf\xc3\xa9&Co")};
  for (const std::string& secret : secrets) {
    EXPECT_EQ(run.out.find(secret), std::string::npos);
    EXPECT_EQ(run.err.find(secret), std::string::npos);
    for (const auto& file : std::filesystem::directory_iterator(iwd.stateDir())) {
      EXPECT_EQ(testing_support::readFile(file.path()).find(secret), std::string::npos);
    }
  }
  for (const std::string& key : keys) {
    EXPECT_EQ(run.out.find(key), std::string::npos);
    EXPECT_EQ(run.err.find(key), std::string::npos);
  }
  EXPECT_NE(testing_support::readFile(iwd.stateDir() + "/LabWPA2.psk").find(keys[0]),
            std::string::npos);
  EXPECT_NE(testing_support::readFile(iwd.stateDir() + "/=436166c3a926436f.psk").find(keys[2]),
            std::string::npos);
}

}  // namespace
