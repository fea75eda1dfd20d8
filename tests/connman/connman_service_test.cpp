// SPDX-License-Identifier: MIT
// The ConnMan service against a scripted ConnMan on a private bus: devices
// and services, the Wi-Fi switched off, scans, the provisioning file, the
// outcomes of a join, a restarted ConnMan, and the failures of opening and
// bad replies.
#include "wlan/connman/connman_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "service_fixture.h"
#include "tests/connman/fake_connman.h"
#include "tests/support/memory_copies.h"
#include "wlan/profile.h"
#include "wlan/shared/psk.h"
#include "wlan/shared/text.h"

namespace {

using nlohmann::json;
using testing_support::disconnectedAfterConnect;
using testing_support::FakeConnman;
using testing_support::isOneLineNaming;
using testing_support::profileDocument;
using testing_support::TempDir;

constexpr char kRight[] = "correct horse";
constexpr char kWrong[] = "wrong horses";
constexpr char kAddress[] = "0200000000a1";

json network(const std::string& ssid, int strength, const std::string& connect = "key") {
  return {{"ssid", ssid}, {"strength", strength}, {"passphrase", kRight}, {"connect", connect}};
}

// A vector, not a json: a braced list of one json would be that json
// itself with some compilers.
json oneDevice(const std::vector<json>& networks, json extra = json::object()) {
  json device = {{"name", "wlan0"}, {"address", kAddress}, {"networks", json(networks)}};
  device.update(extra);
  return {{"devices", json::array({device})}};
}

// The calls of that name, in order, each with its service's SSID in hex.
std::vector<std::string> callsOf(const FakeConnman& connman, const std::string& name) {
  std::vector<std::string> services;
  for (const json& entry : connman.logOf("call")) {
    if (entry["call"] == name) services.push_back(entry.value("service", ""));
  }
  return services;
}

class ConnmanServiceTest : public testing_support::BusServiceTest {
 protected:
  ConnmanServiceTest() : BusServiceTest("CONNMAN_STATE_DIR", wlan::connman::openService) {}

  // Opens the service on `connman`'s bus and state directory (or `stateDir`).
  ResultCode open(const FakeConnman& connman, int scanMs = 5000, int connectMs = 5000,
                  const std::string& stateDir = "") {
    return openOnBus(connman.address(), stateDir.empty() ? connman.stateDir() : stateDir, scanMs,
                     connectMs);
  }
};

TEST_F(ConnmanServiceTest, DevicesFromTheirServicesNamedByInterface) {
  json wlan1 = {{"name", "wlan1"},
                {"address", "0200000000b2"},
                {"networks", json::array({network("Far", 30)})}};
  json scenario = oneDevice({network("Near", 70)});
  scenario["devices"].insert(scenario["devices"].begin(), wlan1);
  FakeConnman connman(scenario);
  ASSERT_TRUE(connman.ready());
  ASSERT_EQ(open(connman), kSuccess);
  InterfaceInfoList* list = nullptr;
  ASSERT_EQ(service_->enumInterfaces(&list), kSuccess);
  ASSERT_EQ(list->itemCount, 2u);  // not the wired service
  EXPECT_EQ(std::u16string(list->items[0].description), u"wlan0 (ConnMan)");
  EXPECT_EQ(std::u16string(list->items[1].description), u"wlan1 (ConnMan)");
  // Each device lists its own services.
  for (std::uint32_t i = 0; i < 2; ++i) {
    AvailableNetworkList* networks = nullptr;
    ASSERT_EQ(service_->getAvailableNetworkList(list->items[i].identifier, 0, &networks), kSuccess);
    ASSERT_EQ(networks->itemCount, 1u);
    EXPECT_EQ(networks->items[0].ssid.length, i == 0 ? 4u : 3u);
  }
}

TEST_F(ConnmanServiceTest, NetworksStrongestFirstWithExactSsidBytesAndSharedSignalScale) {
  json hidden = {{"ssid_hex", "00ff41"}, {"strength", 40}};
  json library = {{"ssid", "Library"}, {"security", "none"}, {"strength", 54}};
  FakeConnman connman(oneDevice({network("Weak", 25), hidden, network("Cafe&Co", 75), library}));
  ASSERT_TRUE(connman.ready());
  ASSERT_EQ(open(connman), kSuccess);
  AvailableNetworkList* list = nullptr;
  ASSERT_EQ(service_->getAvailableNetworkList(iface_, 0, &list), kSuccess);
  struct Expected {
    std::string ssid;
    std::uint32_t quality;  // ConnMan's Strength is 120 + dBm
    bool secured;
  };
  std::vector<Expected> expected = {{"Cafe&Co", 100, true},
                                    {"Library", 68, false},
                                    {std::string("\x00\xff"
                                                 "A",
                                                 3),
                                     40, true},
                                    {"Weak", 10, true}};
  ASSERT_EQ(list->itemCount, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const AvailableNetwork& entry = list->items[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.ssid.ssid), entry.ssid.length),
              expected[i].ssid);
    EXPECT_EQ(entry.signalQuality, expected[i].quality) << expected[i].ssid;
    EXPECT_EQ(entry.securityEnabled, expected[i].secured) << expected[i].ssid;
  }
  // ConnMan had services: no scan of ours.
  EXPECT_TRUE(callsOf(connman, "Scan").empty());

  BssList* bss = nullptr;
  ASSERT_EQ(
      service_->getNetworkBssList(iface_, list->items[0].ssid, kBssTypeInfrastructure, true, &bss),
      kSuccess);
  ASSERT_EQ(bss->itemCount, 1u);
  EXPECT_EQ(bss->entries[0].rssi, -45);
  EXPECT_EQ(bss->entries[0].linkQuality, 100u);
  SsidRecord missing{4, {'N', 'o', 'n', 'e'}};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service_->getNetworkBssList(iface_, missing, kBssTypeAny, true, &bss), kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "\"None\""));
}

// Wi-Fi off is the user's choice: said, never switched on.
TEST_F(ConnmanServiceTest, WifiSwitchedOffIsSaidAndLeftOff) {
  json scenario = oneDevice({network("Lab", 70)});
  scenario["powered"] = false;
  FakeConnman connman(scenario);
  ASSERT_TRUE(connman.ready());
  ASSERT_EQ(open(connman), kSuccess);
  InterfaceInfoList* list = nullptr;
  ASSERT_EQ(service_->enumInterfaces(&list), kSuccess);
  ASSERT_EQ(list->itemCount, 1u);
  EXPECT_EQ(std::u16string(list->items[0].description), u"wifi (ConnMan)");
  AvailableNetworkList* networks = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service_->getAvailableNetworkList(iface_, 0, &networks), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(),
                              "Wi-Fi is switched off in ConnMan"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service_->disconnect(iface_), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "connmanctl enable wifi"));
  std::string err;
  EXPECT_EQ(storeAndJoin("Lab", kRight, &err), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(err, "Wi-Fi is switched off"));
  EXPECT_TRUE(callsOf(connman, "Connect").empty());
  EXPECT_TRUE(callsOf(connman, "SetProperty").empty());
}

TEST_F(ConnmanServiceTest, ScansOnlyWhenConnManHasNoServices) {
  json scenario = oneDevice({}, {{"scan_networks", json::array({network("Lab", 60)})}});
  FakeConnman connman(scenario);
  ASSERT_TRUE(connman.ready());
  ASSERT_EQ(open(connman), kSuccess);
  AvailableNetworkList* list = nullptr;
  ASSERT_EQ(service_->getAvailableNetworkList(iface_, 0, &list), kSuccess);
  ASSERT_EQ(list->itemCount, 1u);
  EXPECT_EQ(list->items[0].ssid.length, 3u);
  EXPECT_EQ(callsOf(connman, "Scan").size(), 1u);
  ASSERT_EQ(service_->getAvailableNetworkList(iface_, 0, &list), kSuccess);
  EXPECT_EQ(callsOf(connman, "Scan").size(), 1u);
}

TEST_F(ConnmanServiceTest, AScanThatNeverEndsOrLosesConnManFailsWithALine) {
  struct Case {
    const char* scan;
    ResultCode result;
    const char* line;
  };
  for (const Case& c : {Case{"never", kErrorTimeout, "WLAN_SCAN_TIMEOUT_MS"},
                        Case{"quit", kErrorServiceNotActive, "ConnMan left the system bus"}}) {
    json scenario = oneDevice({});
    scenario["scan"] = c.scan;
    FakeConnman connman(scenario);
    ASSERT_TRUE(connman.ready());
    ASSERT_EQ(open(connman, c.result == kErrorTimeout ? 400 : 20000), kSuccess);
    AvailableNetworkList* list = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(service_->getAvailableNetworkList(iface_, 0, &list), c.result) << c.scan;
    EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), c.line)) << c.scan;
  }
}

TEST_F(ConnmanServiceTest, TheProfileBecomesAProvisioningFileWithTheDerivedKeyOnly) {
  FakeConnman connman(oneDevice({network("Cafe&Co", 70)}));
  ASSERT_TRUE(connman.ready());
  ASSERT_EQ(open(connman), kSuccess);
  ASSERT_EQ(store("Cafe&Co", kRight), kSuccess);
  std::string path = connman.stateDir() + "/User_Profile.config";
  std::string text = testing_support::readFile(path);
  EXPECT_EQ(text,
            "[service_User_Profile]\nType = wifi\nSSID = 4361666526436f\nSecurity = psk\n"
            "Passphrase = " +
                wlan::derivePsk(kRight, "Cafe&Co") + "\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ReasonCode reason = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store("Cafe&Co", kRight, &reason, false), kErrorBadProfile);
  EXPECT_EQ(reason, 0x8000Du);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "already stored"));
  std::u16string bad = profileDocument("User_Profile", "Cafe&Co", "WPA2PSK", "short");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service_->setProfile(iface_, 0, bad.c_str(), true, &reason), kErrorBadProfile);
  EXPECT_EQ(reason, 0x8000Cu);
  ::testing::internal::GetCapturedStderr();
  // Nothing but the profile's file is in ConnMan's directory.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(connman.stateDir())) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{"User_Profile.config"});
}

TEST_F(ConnmanServiceTest, ADirectoryThatCannotBeWrittenStoresNothingAndSaysSo) {
  FakeConnman connman(oneDevice({network("Lab", 70)}));
  ASSERT_TRUE(connman.ready());
  TempDir elsewhere;
  ASSERT_EQ(open(connman, 5000, 5000, elsewhere.file("missing")), kSuccess);
  ReasonCode reason = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store("Lab", kRight, &reason), kErrorGenFailure);
  EXPECT_EQ(reason, wlan::kReasonStoreFailed);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "was not stored"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(join(), kErrorNotFound);  // no profile stored
  ::testing::internal::GetCapturedStderr();
}

TEST_F(ConnmanServiceTest, JoinsWithTheFileAndAWrongKeyEndsThroughTheAgent) {
  FakeConnman connman(oneDevice({network("Lab&WPA2", 70)}));
  ASSERT_TRUE(connman.ready());
  ASSERT_EQ(open(connman), kSuccess);
  std::string err;
  ASSERT_EQ(storeAndJoin("Lab&WPA2", kRight, &err), kSuccess) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(connman.logOf("joined").back(), json({{"joined", true}, {"key_given", true}}));
  EXPECT_EQ(connman.logOf("file").back()["mode"], "0o600");
  EXPECT_EQ(service_->disconnect(iface_), kSuccess);
  // The Agent is unregistered, without a wait, before the next request.
  std::vector<json> calls = connman.logOf("call");
  auto unregistered = std::find_if(calls.begin(), calls.end(),
                                   [](const json& c) { return c["call"] == "UnregisterAgent"; });
  auto connected = std::find_if(calls.begin(), calls.end(),
                                [](const json& c) { return c["call"] == "Connect"; });
  ASSERT_NE(unregistered, calls.end());
  EXPECT_TRUE(connected < unregistered);
  EXPECT_EQ((*(unregistered + 1))["call"], "GetProperties");
  EXPECT_EQ(callsOf(connman, "Disconnect"), std::vector<std::string>{wlan::toHex("Lab&WPA2")});
  // Not connected now: nothing to do.
  EXPECT_EQ(service_->disconnect(iface_), kSuccess);
  EXPECT_EQ(callsOf(connman, "Disconnect").size(), 1u);

  EXPECT_EQ(storeAndJoin("Lab&WPA2", kWrong, &err), kErrorInvalidPassword);
  EXPECT_TRUE(isOneLineNaming(err, "the passphrase is probably wrong (ConnMan: invalid-key)"))
      << err;
  // ConnMan asked the Agent for another key, which declined; then the
  // client told ConnMan to stop there.
  EXPECT_EQ(connman.logOf("agent").back()["agent"], "declined");
  EXPECT_TRUE(disconnectedAfterConnect(connman));
}

TEST_F(ConnmanServiceTest, JoinOutcomes) {
  struct Case {
    const char* connect;
    bool agentTaken;  // another program's agent is registered
    ResultCode result;
    const char* line;
    bool stopped;  // ConnMan told to stop trying
  };
  const Case cases[] = {
      {"in_progress", false, kSuccess, "", false},
      {"connect-failed", false, kErrorNetworkUnreachable, "was not found on wlan0", true},
      {"vanish", false, kErrorNetworkUnreachable, "was not found on wlan0", false},
      // A failure without an Error: the network went away under the join.
      {"failure", false, kErrorNetworkUnreachable, "was not found on wlan0", true},
      {"net.connman.Error.Failed", false, kErrorConnectionRefused, "net.connman.Error.Failed",
       true},
      {"never", false, kErrorTimeout, "WLAN_CONNECT_TIMEOUT_MS", true},
      {"quit", false, kErrorServiceNotActive, "ConnMan left the system bus", false},
      // A wrong key with the other agent (which answers nothing here):
      // bounded all the same.
      {"key", true, kErrorTimeout, "WLAN_CONNECT_TIMEOUT_MS", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.connect) + (c.agentTaken ? ", another agent" : ""));
    json scenario = oneDevice({network("Lab", 70, c.connect)});
    scenario["agent_taken"] = c.agentTaken;
    FakeConnman connman(scenario);
    ASSERT_TRUE(connman.ready());
    ASSERT_EQ(open(connman, 5000, c.result == kErrorTimeout ? 600 : 20000), kSuccess);
    std::string err;
    EXPECT_EQ(storeAndJoin("Lab", c.agentTaken ? kWrong : kRight, &err), c.result);
    if (c.result == kSuccess) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(isOneLineNaming(err, c.line));
    }
    EXPECT_EQ(disconnectedAfterConnect(connman), c.stopped);
  }
}

// ConnMan signals Error only when it changes: a failure whose Error is the
// one the service had already is read back from the service.
TEST_F(ConnmanServiceTest, AFailureWithAnUnchangedErrorIsReadBack) {
  json lab = network("Lab", 70, "failure");
  lab["error"] = "invalid-key";
  FakeConnman connman(oneDevice({lab}));
  ASSERT_TRUE(connman.ready());
  ASSERT_EQ(open(connman), kSuccess);
  std::string err;
  EXPECT_EQ(storeAndJoin("Lab", kRight, &err), kErrorInvalidPassword);
  EXPECT_TRUE(isOneLineNaming(err, "probably wrong (ConnMan: invalid-key)")) << err;
  EXPECT_TRUE(disconnectedAfterConnect(connman));
}

TEST_F(ConnmanServiceTest, AJoinNeedsTheProfileAndItsNetworkInConnMansList) {
  FakeConnman connman(
      oneDevice({network("Lab", 70), {{"ssid", "Open"}, {"security", "none"}, {"strength", 70}}}));
  ASSERT_TRUE(connman.ready());
  ASSERT_EQ(open(connman), kSuccess);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(join(), kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(),
                              "no profile named \"User_Profile\""));
  std::string err;
  EXPECT_EQ(storeAndJoin("Gone", kRight, &err), kErrorNetworkUnreachable);
  EXPECT_TRUE(isOneLineNaming(err, "(\"Gone\", WPA-PSK) was not found on wlan0"));
  // An open network of that name is not the WPA-PSK one.
  EXPECT_EQ(storeAndJoin("Open", kRight, &err), kErrorNetworkUnreachable);
  EXPECT_TRUE(callsOf(connman, "Connect").empty());
}

TEST_F(ConnmanServiceTest, TheProfileIsOneNetworkWhenItMovesToAnotherSsid) {
  FakeConnman connman(oneDevice({network("Lab", 70), network("Cafe", 60), network("Mine", 50)}));
  ASSERT_TRUE(connman.ready());
  // The user's own saved service, which ConnMan kept before any profile.
  const std::string mine = connman.stateDir() + "/wifi_" + kAddress + "_4d696e65_managed_psk";
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  std::ofstream(mine + "/settings")
      << "[wifi_" << kAddress << "_4d696e65_managed_psk]\nFavorite=true\n";
  // What a service ConnMan forgot leaves behind: no longer saved.
  const std::string cafe = connman.stateDir() + "/wifi_" + kAddress + "_43616665_managed_psk";
  ASSERT_EQ(mkdir(cafe.c_str(), 0700), 0);
  std::ofstream(cafe + "/settings")
      << "[wifi_" << kAddress << "_43616665_managed_psk]\nFavorite=false\n";
  ASSERT_EQ(open(connman), kSuccess);
  ASSERT_EQ(store("Lab", kRight), kSuccess);
  ASSERT_EQ(store("Lab", kRight), kSuccess);  // the same network again: kept
  EXPECT_TRUE(callsOf(connman, "Remove").empty());
  ASSERT_EQ(store("Cafe", kRight), kSuccess);
  EXPECT_EQ(callsOf(connman, "Remove"), std::vector<std::string>{wlan::toHex("Lab")});
  // Cafe's left-over settings were not a saved service: it goes too.
  ASSERT_EQ(store("Mine", kRight), kSuccess);
  EXPECT_EQ(callsOf(connman, "Remove").back(), wlan::toHex("Cafe"));
  // ...the user's service stays when the profile moves on again: only its key was the profile's.
  ASSERT_EQ(store("Lab", kRight), kSuccess);
  EXPECT_EQ(callsOf(connman, "Remove").size(), 2u);
  // One file, for the profile's latest SSID.
  EXPECT_NE(testing_support::readFile(connman.stateDir() + "/User_Profile.config")
                .find("SSID = " + wlan::toHex("Lab") + "\n"),
            std::string::npos);
}

TEST_F(ConnmanServiceTest, ConnManRestartedWithinAnOperationGetsNoneOfItsRequests) {
  const json networks = {network("Lab", 70), network("Cafe", 60)};
  struct Case {
    const char* operation;  // "join", or "store <SSID>"
    json restartAfter;      // [call, n]; open asks GetServices once
    ResultCode result;
    const char* explained;
  };
  const Case cases[] = {
      {"join",
       {"GetServices", 2},
       kErrorServiceNotActive,
       "ConnMan was restarted during watching the join on wlan0"},
      {"join",
       {"RegisterAgent", 1},
       kErrorServiceNotActive,
       "ConnMan left the system bus while joining"},
      {"store Cafe",
       {"GetServices", 2},
       kSuccess,
       "ConnMan still keeps \"Lab\", the service of the earlier profile \"User_Profile\" "
       "(ConnMan was restarted meanwhile)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + ", restarted after " + c.restartAfter.dump());
    json scenario = oneDevice(networks);
    scenario["restart_after"] = c.restartAfter;
    scenario["successor"] = oneDevice(networks);
    FakeConnman connman(scenario);
    ASSERT_TRUE(connman.ready());
    ASSERT_EQ(open(connman), kSuccess);
    const std::string operation = c.operation;
    auto run = [&] { return operation == "join" ? join() : store(operation.substr(6), kRight); };
    ASSERT_EQ(store("Lab", kRight), kSuccess);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), c.result);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.explained), std::string::npos) << err;
    for (const std::string& line : testing_support::lines(err)) {
      EXPECT_EQ(line.rfind("wifi-client: ", 0), 0u) << line;
    }
    // Nothing meant for the one before reached the successor.
    EXPECT_EQ(connman.successorLog(), std::vector<json>{});

    // Asked again, the operation is the successor's.
    if (operation == "join") {
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(run(), kSuccess);
      ::testing::internal::GetCapturedStderr();
      std::vector<json> log = connman.successorLog();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), json({{"joined", true}, {"key_given", true}}));
    }
  }
}

TEST_F(ConnmanServiceTest, NoCopyOfThePassphraseOrKeyStaysAfterAStoreAndAJoin) {
  // Made here, and nowhere else in this process in 8-bit form: the document
  // has it in 16-bit units.
  std::string secret(20, 'x');
  for (std::size_t i = 0; i < secret.size(); ++i) {
    secret[i] = static_cast<char>((i % 2 ? 'a' : 'A') + (i * i * 7 + i * 3 + 11) % 26);
  }
  json lab = {{"ssid", "Lab"}, {"strength", 70}, {"passphrase_hex", wlan::toHex(secret)}};
  FakeConnman connman(oneDevice({lab}));
  ASSERT_TRUE(connman.ready());
  ASSERT_EQ(open(connman), kSuccess);
  std::u16string document =
      profileDocument("User_Profile", "Lab", "WPA2PSK", std::string(secret.size(), '#'));
  std::u16string placeholder(secret.size(), u'#');
  document.replace(document.find(placeholder), secret.size(),
                   std::u16string(secret.begin(), secret.end()));
  const std::string key = wlan::derivePsk(secret, "Lab");
  ASSERT_EQ(testing_support::copiesInMemory(secret), 1u);
  ASSERT_EQ(testing_support::copiesInMemory(key), 1u);
  ReasonCode reason = 0;
  ASSERT_EQ(service_->setProfile(iface_, 0, document.c_str(), true, &reason), kSuccess);
  ASSERT_EQ(join(), kSuccess);
  EXPECT_EQ(testing_support::copiesInMemory(secret), 1u);
  EXPECT_EQ(testing_support::copiesInMemory(key), 1u);
}

TEST_F(ConnmanServiceTest, OpenFailures) {
  TempDir dir;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", testing_support::noBusAddress(dir).c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(wlan::connman::openService(&service_), kErrorServiceNotActive);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "system bus"));
  EXPECT_FALSE(wlan::connman::isPresent());

  testing_support::PrivateBus empty;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", empty.address().c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(wlan::connman::openService(&service_), kErrorServiceNotActive);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(),
                              "ConnMan is not on the system bus"));
  EXPECT_FALSE(wlan::connman::isPresent());

  struct Case {
    json scenario;
    const char* denials;
    ResultCode result;
    const char* line;
    bool present;  // for the automatic choice
  };
  const Case cases[] = {
      {oneDevice({}), R"(<deny send_destination="net.connman"/>)", kErrorAccessDenied,
       "refused access to ConnMan", true},
      {json{{"no_wifi", true}}, "", kErrorServiceNotActive, "ConnMan has no Wi-Fi technology",
       false},
      {json{{"iwd", true}}, "", kErrorServiceNotActive, "ConnMan over iwd is not supported", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FakeConnman connman(c.scenario, c.denials);
    ASSERT_TRUE(connman.ready());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open(connman), c.result);
    EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), c.line));
    EXPECT_EQ(wlan::connman::isPresent(), c.present);
  }

  // A relative state directory is refused in one line, whatever it holds.
  setenv("CONNMAN_STATE_DIR", "state\nwifi-client: forged", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(wlan::connman::openService(&service_), kErrorInvalidParameter);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "not an absolute path"));
}

TEST_F(ConnmanServiceTest, BadRepliesAreFailuresWithALine) {
  struct Case {
    const char* reply;
    bool atOpen;
    ResultCode result;
    const char* line;
  };
  for (const Case& c :
       {Case{"GetTechnologies", true, kErrorServiceNotActive, "list of technologies"},
        Case{"GetServices", true, kErrorServiceNotActive, "list of services"},
        Case{"Powered", false, kErrorGenFailure, "Powered"}}) {
    json scenario = oneDevice({network("Lab", 70)});
    scenario["bad"] = json::object({{c.reply, "garbage"}});
    FakeConnman connman(scenario);
    ASSERT_TRUE(connman.ready());
    ::testing::internal::CaptureStderr();
    ResultCode result = open(connman);
    if (!c.atOpen) {
      ASSERT_EQ(result, kSuccess);
      AvailableNetworkList* list = nullptr;
      result = service_->getAvailableNetworkList(iface_, 0, &list);
    }
    EXPECT_EQ(result, c.result) << c.reply;
    EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), c.line)) << c.reply;
  }
}

}  // namespace
