// SPDX-License-Identifier: MIT
// The provisioning files the client leaves for ConnMan.
#include "wlan/connman/provisioning_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/memory_copies.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::copiesInMemory;
using testing_support::keyWithNoPeriod;
using testing_support::readFile;
using testing_support::TempDir;
using wlan::connman::provisioningFileName;
using wlan::connman::writeProvisioningFile;

// A name that passes unchanged gets only the .config ending. Each other name must give the fixed
// prefix plus 32 more characters, so nothing of a name such as "../etc" can act as a path.
TEST(ConnmanProvisioningFile, NamedSoThatConnManTakesItIn) {
  EXPECT_EQ(provisioningFileName("User_Profile"), "User_Profile.config");
  EXPECT_EQ(provisioningFileName("Home2"), "Home2.config");
  // Any other name becomes one ConnMan takes, the same each time, and
  // different from another name's.
  for (const char* name : {"My Home", "../etc", "Caf\xc3\xa9", "a-b"}) {
    std::string file = provisioningFileName(name);
    EXPECT_EQ(file.rfind("wifi_client_", 0), 0u) << name;
    // 12 characters of prefix, 32 in the middle and 7 of ending make 51, whatever the length of
    // the name.
    EXPECT_EQ(file.size(), std::string("wifi_client_.config").size() + 32) << name;
    EXPECT_EQ(file, provisioningFileName(name));
  }
  // These two differ only in the character that has to go, so swapping it for one filler character
  // would make them collide.
  EXPECT_NE(provisioningFileName("My Home"), provisioningFileName("My-Home"));
  // 248 characters and the 7 of .config make 255, the longest file name Linux file systems usually
  // take; 249 would make 256 and gets the replacement name.
  EXPECT_EQ(provisioningFileName(std::string(248, 'a')), std::string(248, 'a') + ".config");
  EXPECT_EQ(provisioningFileName(std::string(249, 'a')).rfind("wifi_client_", 0), 0u);
}

TEST(ConnmanProvisioningFile, HoldsTheKeyOnlyForItsOwner) {
  TempDir dir;
  const std::string key(64, 'a');
  ASSERT_EQ(writeProvisioningFile(dir.path(), "User_Profile", "Lab&WPA2", key, false), 0);
  std::string path = dir.file("User_Profile.config");
  // The SSID is written as the hex of its bytes, so the & in Lab&WPA2 appears as 26 and needs no
  // quoting.
  EXPECT_EQ(readFile(path),
            "[service_User_Profile]\nType = wifi\nSSID = 4c61622657504132\nSecurity = psk\n"
            "Passphrase = " +
                key + "\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear too.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // Replaced whole; a hidden network says so.
  ASSERT_EQ(writeProvisioningFile(dir.path(), "User_Profile", "Lab", std::string(64, 'b'), true),
            0);
  EXPECT_EQ(readFile(path),
            "[service_User_Profile]\nType = wifi\nSSID = 4c6162\nSecurity = psk\nHidden = true\n"
            "Passphrase = " +
                std::string(64, 'b') + "\n");
  // Both writes used the same name, so a second entry would be a temporary file left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(ConnmanProvisioningFile, LeavesNoCopyOfTheKeyInMemory) {
  std::string key = keyWithNoPeriod();
  TempDir dir;
  // The one copy is the test's own string; a higher count after a write is a copy that the write
  // left.
  ASSERT_EQ(copiesInMemory(key), 1u);
  for (bool hidden : {false, true}) {
    ASSERT_EQ(writeProvisioningFile(dir.path(), "User_Profile", "Lab", key, hidden), 0);
    EXPECT_EQ(copiesInMemory(key), 1u) << (hidden ? "hidden" : "broadcast");
  }
}

}  // namespace
