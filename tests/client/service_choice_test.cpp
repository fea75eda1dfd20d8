// SPDX-License-Identifier: MIT
// Which service stands behind the operations when WLAN_SERVICE does not
// name one: the first real service found, and never the simulated one.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include "tests/client/dialogue.h"
#include "tests/support/fake_supplicant.h"

namespace {

// Nothing on this system: no control socket, no system bus.
std::map<std::string, std::string> nothingThere(const testing_support::TempDir& dir) {
  return {{"WPA_CTRL_DIR", dir.path()},
          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")}};
}

TEST(ServiceChoice, NoServiceFoundIsSaidAndEndsTheProgram) {
  for (const char* setting : std::initializer_list<const char*>{"", "auto", nullptr}) {
    testing_support::TempDir dir;
    std::map<std::string, std::string> environment = nothingThere(dir);
    if (setting != nullptr) environment["WLAN_SERVICE"] = setting;
    testing_support::ProgramRun run =
        testing_support::runProgram(WIFI_CLIENT_PATH, "\n", environment);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, dialogue::kStart + "Error code 1062, could not create Handle!");
    EXPECT_NE(run.err.find("wifi-client: no WLAN service found"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("WLAN_SERVICE=sim runs the simulated service"), std::string::npos);
  }
}

// The value is shown escaped: a line feed or a terminal's control sequence
// in it stays within the one line.
TEST(ServiceChoice, AnUnknownServiceIsNamedInOneLine) {
  for (const char* setting :
       std::initializer_list<const char*>{"carrier-pigeon", "x\ny", "\x1b[2J"}) {
    testing_support::TempDir dir;
    std::map<std::string, std::string> environment = nothingThere(dir);
    environment["WLAN_SERVICE"] = setting;
    testing_support::ProgramRun run =
        testing_support::runProgram(WIFI_CLIENT_PATH, "\n", environment);
    EXPECT_EQ(run.out, dialogue::kStart + "Error code 87, could not create Handle!");
    EXPECT_EQ(run.err.rfind("wifi-client: WLAN_SERVICE=", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  }
}

TEST(ServiceChoice, FindsASupplicantByItsControlSocket) {
  testing_support::TempDir dir;
  testing_support::FakeSupplicant supplicant(dir.file("wlan0"),
                                             testing_support::answeringOnlyPing("FAIL\n"));
  ASSERT_TRUE(supplicant.ready());
  testing_support::ProgramRun run =
      testing_support::runProgram(WIFI_CLIENT_PATH, "\n", nothingThere(dir));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out.rfind(dialogue::kStart + "Handle created!", 0), 0u) << run.out;
}

}  // namespace
