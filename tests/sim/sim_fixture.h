// SPDX-License-Identifier: MIT
// Drives the simulated service in-process through the seven operations, as
// the client does, with the service's settings in the environment.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/profile_document.h"
#include "tests/support/run_program.h"
#include "wlan/profile.h"
#include "wlan/wlanapi.h"

namespace sim_test {

inline const char* const kSettings[] = {"WLAN_SERVICE", "WLAN_SIM_WORLD", "WLAN_SIM_TRACE",
                                        "WLAN_SIM_STATE"};

// A world with one network for each thing a connection can meet.
inline const char kWorld[] = R"({
  "interfaces": [ { "description": "Test adapter" }, { "description": "Second adapter" } ],
  "networks": [
    { "ssid": "HomeNet", "signal_quality": 82, "security": "WPA2PSK",
      "passphrase": "correct horse", "access_points": 2 },
    { "ssid": "OldNet", "signal_quality": 60, "security": "WPAPSK", "passphrase": "old but gold" },
    { "ssid": "Open Cafe", "signal_quality": 50, "security": "open" },
    { "ssid": "AnyKey", "signal_quality": 40 },
    { "ssid": "Adhoc", "bss_type": 2, "signal_quality": 30, "passphrase": "adhoc secret" },
    { "ssid": "Ghost", "signal_quality": 10, "passphrase": "ghost secret", "access_points": 0 },
    { "ssid_hex": "00ff41", "signal_quality": 5 }
  ]
})";

// Every passphrase the tests hand over, for checks that none leaks.
inline const std::vector<std::string> kSecrets = {"correct horse", "old but gold", "adhoc secret",
                                                  "ghost secret",  "wrong horse",  "anything goes"};

// Standard error, fd 2, redirected to a file while the object lives.
class CapturedStderr {
 public:
  CapturedStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    std::FILE* file = std::tmpfile();
    ::dup2(::fileno(file), 2);
    file_ = file;
  }
  ~CapturedStderr() {
    restore();
    std::fclose(file_);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  // What was written so far; ends the capture.
  std::string text() {
    restore();
    std::string content;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) content.push_back(static_cast<char>(c));
    return content;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// The profile document exactly as the client builds it.
inline std::u16string profileDocument(const std::string& name, const std::string& ssid,
                                      const std::string& authentication,
                                      const std::string& passphrase) {
  char document[4096];
  EXPECT_TRUE(buildProfileDocument(name.c_str(), ssid.c_str(), authentication.c_str(),
                                   passphrase.c_str(), document, sizeof document));
  std::u16string wide;
  for (const char* p = document; *p != 0; ++p) wide.push_back(static_cast<unsigned char>(*p));
  return wide;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSettings) ::unsetenv(name);
    ::setenv("WLAN_SERVICE", "sim", 1);
  }
  void TearDown() override {
    for (const char* name : kSettings) ::unsetenv(name);
  }

  std::string useWorld(const std::string& json = kWorld) {
    std::string path = dir.write("world.json", json);
    ::setenv("WLAN_SIM_WORLD", path.c_str(), 1);
    return path;
  }
  std::string useTrace() {
    std::string path = dir.file("trace.jsonl");
    ::setenv("WLAN_SIM_TRACE", path.c_str(), 1);
    return path;
  }
  std::string useState(const std::string& name = "state") {
    std::string path = dir.file(name);
    ::setenv("WLAN_SIM_STATE", path.c_str(), 1);
    return path;
  }

  ResultCode openHandle() {
    std::uint32_t version = 0;
    return WlanOpenHandle(2, nullptr, &version, &handle);
  }
  // Opens a handle and takes the first interface, as the client does.
  void open() {
    ASSERT_EQ(openHandle(), kSuccess);
    InterfaceInfoList* interfaces = nullptr;
    ASSERT_EQ(WlanEnumInterfaces(handle, nullptr, &interfaces), kSuccess);
    ASSERT_GT(interfaces->itemCount, 0u);
    iface = interfaces->items[0].identifier;
  }

  ResultCode setProfile(const std::u16string& document, ReasonCode* reason, bool overwrite = true) {
    return WlanSetProfile(handle, &iface, 0, document.c_str(), nullptr, overwrite, nullptr, reason);
  }
  ResultCode setProfile(const std::string& name, const std::string& ssid,
                        const std::string& authentication, const std::string& passphrase,
                        ReasonCode* reason, bool overwrite = true) {
    return setProfile(profileDocument(name, ssid, authentication, passphrase), reason, overwrite);
  }
  ResultCode connect(const std::u16string& profile, std::uint32_t bssType = kBssTypeInfrastructure,
                     std::uint32_t mode = kConnectionModeProfile) {
    ConnectionParameters parameters{mode,    profile.c_str(), nullptr,
                                    nullptr, bssType,         kConnectionFlagHiddenNetwork};
    return WlanConnect(handle, &iface, &parameters, nullptr);
  }
  ResultCode bssList(const std::string& ssid, std::uint32_t bssType, BssList** list) {
    SsidRecord record{};
    record.length = static_cast<std::uint32_t>(ssid.size());
    ssid.copy(reinterpret_cast<char*>(record.ssid), sizeof record.ssid);
    return WlanGetNetworkBssList(handle, &iface, &record, bssType, true, nullptr, list);
  }

  testing_support::TempDir dir;
  WlanHandle handle = nullptr;
  Guid iface{};
};

// True when no secret the tests use appears in `text`; never prints it.
inline bool holdsNoSecret(const std::string& text) {
  for (const std::string& secret : kSecrets) {
    if (text.find(secret) != std::string::npos) return false;
  }
  return true;
}

// `text` with every secret the tests use blotted out, for failure messages.
inline std::string redacted(std::string text) {
  for (const std::string& secret : kSecrets) {
    for (std::size_t at; (at = text.find(secret)) != std::string::npos;) {
      text.replace(at, secret.size(), "<secret>");
    }
  }
  return text;
}

}  // namespace sim_test
