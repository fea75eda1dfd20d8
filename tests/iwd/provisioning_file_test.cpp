// SPDX-License-Identifier: MIT
// The network files the client leaves for iwd.
#include "wlan/iwd/provisioning_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/memory_copies.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::copiesInMemory;
using testing_support::keyWithNoPeriod;
using testing_support::readFile;
using testing_support::TempDir;
using wlan::iwd::provisioningFileName;
using wlan::iwd::writeProvisioningFile;

const std::string kKey(64, 'a');

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

TEST(ProvisioningFile, NamedAsIwdNamesThem) {
  EXPECT_EQ(provisioningFileName("LabWPA2"), "LabWPA2.psk");
  EXPECT_EQ(provisioningFileName("My Home_5G-2"), "My Home_5G-2.psk");
  EXPECT_EQ(provisioningFileName("Lab&WPA2"), "=4c61622657504132.psk");
  EXPECT_EQ(provisioningFileName("../etc"), "=2e2e2f657463.psk");
  EXPECT_EQ(provisioningFileName(std::string("\x00\xff", 2)), "=00ff.psk");
  EXPECT_EQ(provisioningFileName("Caf\xc3\xa9"), "=436166c3a9.psk");
}

TEST(ProvisioningFile, HoldsTheKeyOnlyForItsOwner) {
  TempDir dir;
  ASSERT_EQ(writeProvisioningFile(dir.path(), "Lab&WPA2", kKey, false), 0);
  std::string path = dir.file("=4c61622657504132.psk");
  EXPECT_EQ(readFile(path),
            "[Security]\nPreSharedKey=" + kKey + "\n\n[Settings]\nAutoConnect=false\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"=4c61622657504132.psk"});

  // Replaced whole; a hidden network says so.
  ASSERT_EQ(writeProvisioningFile(dir.path(), "Lab&WPA2", std::string(64, 'b'), true), 0);
  EXPECT_EQ(readFile(path), "[Security]\nPreSharedKey=" + std::string(64, 'b') +
                                "\n\n[Settings]\nAutoConnect=false\nHidden=true\n");
  EXPECT_EQ(entries(dir.path()).size(), 1u);
}

TEST(ProvisioningFile, LeavesNoCopyOfTheKeyInMemory) {
  std::string key = keyWithNoPeriod();
  TempDir dir;
  ASSERT_EQ(copiesInMemory(key), 1u);
  for (bool hidden : {false, true}) {
    ASSERT_EQ(writeProvisioningFile(dir.path(), "Lab", key, hidden), 0);
    EXPECT_EQ(copiesInMemory(key), 1u) << (hidden ? "hidden" : "broadcast");
  }
}

TEST(ProvisioningFile, ADirectoryThatCannotBeWrittenLeavesNothing) {
  TempDir dir;
  EXPECT_EQ(writeProvisioningFile(dir.file("missing"), "Lab", kKey, false), ENOENT);
  ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0500), 0);
  if (geteuid() != 0) {  // root writes anyway
    EXPECT_EQ(writeProvisioningFile(dir.file("ro"), "Lab", kKey, false), EACCES);
  }
  // The name taken by a directory: the rename fails, the temporary file goes.
  ASSERT_EQ(mkdir(dir.file("w").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("w/Lab.psk").c_str(), 0700), 0);
  EXPECT_NE(writeProvisioningFile(dir.file("w"), "Lab", kKey, false), 0);
  EXPECT_EQ(entries(dir.file("w")), std::vector<std::string>{"Lab.psk"});
}

}  // namespace
