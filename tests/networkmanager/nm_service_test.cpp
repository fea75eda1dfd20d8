// SPDX-License-Identifier: MIT
// The NetworkManager service against a scripted NetworkManager on a private
// bus: the mapping of devices, access points and profiles, the outcomes of
// a join, and the faults (no bus, refusals, bad replies, NetworkManager
// leaving the bus while the service waits).
#include "wlan/networkmanager/nm_service.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/networkmanager/moving_realloc.h"
#include "tests/networkmanager/nm_fixture.h"
#include "tests/support/memory_copies.h"
#include "tests/wpa_supplicant/service_fixture.h"
#include "wlan/profile.h"
#include "wlan/shared/psk.h"

namespace {

using nlohmann::json;
using testing_support::isOneLineNaming;
using testing_support::NmFake;
using testing_support::profileConnection;
using testing_support::profileDocument;
using testing_support::scenarioWith;

json with(json scenario, const json& change) {
  scenario.update(change);
  return scenario;
}

std::string ssidOf(const SsidRecord& ssid) {
  return std::string(reinterpret_cast<const char*>(ssid.ssid), ssid.length);
}

std::string descriptionOf(const InterfaceInfo& info) {
  std::string text;
  for (const char16_t* unit = info.description; *unit != 0; ++unit) {
    text.push_back(static_cast<char>(*unit));
  }
  return text;
}

TEST(NmOpen, NoSystemBusIsTheServiceNotActive) {
  testing_support::TempDir dir;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus")).c_str(), 1);
  std::unique_ptr<wlan::Service> service;
  EXPECT_FALSE(wlan::nm::isPresent());
  testing::internal::CaptureStderr();
  EXPECT_EQ(wlan::nm::openService(&service), kErrorServiceNotActive);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "system bus"));
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(NmFake, NotOnTheBusRefusedByThePolicyOrWithoutWifiIsNotPresent) {
  start(scenarioWith(json::array()));
  EXPECT_TRUE(wlan::nm::isPresent());
  stopFake();
  EXPECT_FALSE(wlan::nm::isPresent());
  std::string err;
  EXPECT_EQ(open(0, 0, &err), kErrorServiceNotActive);
  EXPECT_TRUE(isOneLineNaming(err, "NetworkManager is not on the system bus"));

  start(scenarioWith(json::array()),
        R"(<deny send_destination="org.freedesktop.NetworkManager"/>)");
  EXPECT_FALSE(wlan::nm::isPresent());
  EXPECT_EQ(open(0, 0, &err), kErrorAccessDenied);
  EXPECT_TRUE(isOneLineNaming(err, "netdev"));

  json wired = scenarioWith(json::array());
  wired["devices"] = {{{"name", "eth0"}, {"type", 1}}, {{"name", "wlan0"}, {"managed", false}}};
  start(wired);
  EXPECT_FALSE(wlan::nm::isPresent());
}

TEST_F(NmFake, IsChosenByNameOrFirstByItselfAndRefusesBadBounds) {
  start(scenarioWith(json::array()));
  testing_support::TempDir noSockets;
  setenv("WPA_CTRL_DIR", noSockets.path().c_str(), 1);
  for (const char* setting : {"networkmanager", "auto", ""}) {
    setenv("WLAN_SERVICE", setting, 1);
    std::unique_ptr<wlan::Service> chosen;
    ASSERT_EQ(wlan::openSelectedService(&chosen), kSuccess) << setting;
    InterfaceInfoList* list = nullptr;
    ASSERT_EQ(chosen->enumInterfaces(&list), kSuccess);
    ASSERT_EQ(list->itemCount, 1u);
    EXPECT_EQ(descriptionOf(list->items[0]), "wlan0 (NetworkManager)") << setting;
  }
  unsetenv("WLAN_SERVICE");
  unsetenv("WPA_CTRL_DIR");
  setenv("WLAN_CONNECT_TIMEOUT_MS", "soon", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(wlan::nm::openService(&service), kErrorInvalidParameter);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "WLAN_CONNECT_TIMEOUT_MS"));
  unsetenv("WLAN_CONNECT_TIMEOUT_MS");
}

TEST_F(NmFake, ListsTheManagedWifiDevicesByName) {
  json scenario = scenarioWith(json::array());
  scenario["devices"] = {
      {{"name", "wlan1"}},
      {{"name", "wlan0"}},
      {{"name", "wlan9"}, {"managed", false}},  // an access point's radio
      {{"name", "p2p-dev-wlan0"}, {"type", 30}},
      {{"name", "eth0"}, {"type", 1}},
      {{"name", "wlan5"}, {"props", {{"Interface", nullptr}}}},
      {{"name", "wlan6"}, {"props", {{"DeviceType", {"s", "wifi"}}}}},
  };
  start(scenario);
  std::string err;
  ASSERT_EQ(open(0, 0, &err), kSuccess);
  // The two broken devices are left out, each with a line.
  EXPECT_EQ(testing_support::lines(err).size(), 2u) << err;
  EXPECT_NE(err.find("Devices/5"), std::string::npos) << err;
  EXPECT_NE(err.find("Devices/6"), std::string::npos) << err;
  InterfaceInfoList* list = nullptr;
  ASSERT_EQ(service->enumInterfaces(&list), kSuccess);
  ASSERT_EQ(list->itemCount, 2u);
  EXPECT_EQ(descriptionOf(list->items[0]), "wlan0 (NetworkManager)");
  EXPECT_EQ(descriptionOf(list->items[1]), "wlan1 (NetworkManager)");
  EXPECT_EQ(std::memcmp(list->items[0].identifier.bytes, wlan0.bytes, 16), 0);
}

TEST_F(NmFake, OneNetworkPerSsidWithItsStrongestAccessPoint) {
  start(scenarioWith({
      {{"ssid", "HomeNet"}, {"strength", 40}, {"bssid", "02:00:00:00:00:01"}},
      {{"ssid_hex", "436166c3a9"}, {"strength", 60}, {"flags", 0}, {"rsn", 0}},
      {{"ssid", "HomeNet"}, {"strength", 80}, {"bssid", "02:00:00:00:00:02"}},
      {{"ssid", ""}, {"strength", 90}},                      // hidden
      {{"ssid_hex", "000000"}, {"strength", 90}},            // hidden, as some send it
      {{"ssid", "Hotspot"}, {"strength", 95}, {"mode", 3}},  // our own access point
      {{"ssid", "Odd"}, {"strength", 99}, {"props", {{"Strength", {"u", 99}}}}},
      {{"ssid", "Bare"}, {"strength", 99}, {"props", {{"Ssid", nullptr}}}},
  }));
  ASSERT_EQ(open(), kSuccess);
  AvailableNetworkList* list = nullptr;
  testing::internal::CaptureStderr();
  ASSERT_EQ(service->getAvailableNetworkList(wlan0, 0, &list), kSuccess);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing_support::lines(err).size(), 2u) << err;  // Odd and Bare, left out
  EXPECT_FALSE(called("RequestScan")) << "a scan 1 s old is used as it is";
  ASSERT_EQ(list->itemCount, 2u);
  EXPECT_EQ(ssidOf(list->items[0].ssid), "HomeNet");
  EXPECT_EQ(list->items[0].signalQuality, 80u);
  EXPECT_TRUE(list->items[0].securityEnabled);
  EXPECT_EQ(list->items[0].bssType, kBssTypeInfrastructure);
  EXPECT_EQ(ssidOf(list->items[1].ssid), "Caf\xc3\xa9");
  EXPECT_EQ(list->items[1].signalQuality, 60u);
  EXPECT_FALSE(list->items[1].securityEnabled);

  BssList* bss = nullptr;
  ASSERT_EQ(service->getNetworkBssList(wlan0, list->items[0].ssid, kBssTypeAny, true, &bss),
            kSuccess);
  ASSERT_EQ(bss->itemCount, 2u);
  EXPECT_EQ(bss->entries[0].bssid[5], 1);
  EXPECT_EQ(bss->entries[1].bssid[5], 2);
  EXPECT_EQ(bss->entries[1].linkQuality, 80u);
  EXPECT_EQ(bss->entries[1].rssi, -60);
  SsidRecord gone{4, {'G', 'o', 'n', 'e'}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->getNetworkBssList(wlan0, gone, kBssTypeInfrastructure, true, &bss),
            kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "\"Gone\""));
}

TEST_F(NmFake, AnOldScanIsRepeatedAndAwaited) {
  for (json age : {json(60000), json(nullptr)}) {
    json scenario = scenarioWith({{{"ssid", "HomeNet"}, {"strength", 70}}});
    scenario["last_scan_age_ms"] = age;
    start(scenario);
    ASSERT_EQ(open(), kSuccess);
    AvailableNetworkList* list = nullptr;
    ASSERT_EQ(service->getAvailableNetworkList(wlan0, 0, &list), kSuccess) << age;
    EXPECT_TRUE(called("RequestScan"));
    EXPECT_EQ(list->itemCount, 1u);
  }
}

TEST_F(NmFake, ANetworkMissingFromTheResultsIsScannedForAndLookedUpAgain) {
  // Listed at start-up, gone from results that expired, back after a scan.
  start(scenarioWith({{{"ssid", "HomeNet"}, {"after_scan", true}}}));
  ASSERT_EQ(open(), kSuccess);
  SsidRecord home{7, {'H', 'o', 'm', 'e', 'N', 'e', 't'}};
  BssList* bss = nullptr;
  ASSERT_EQ(service->getNetworkBssList(wlan0, home, kBssTypeAny, true, &bss), kSuccess);
  EXPECT_EQ(bss->itemCount, 1u);
  EXPECT_TRUE(called("RequestScan for HomeNet")) << testing::PrintToString(calls());

  // Still missing after the scan: not found, and said so.
  SsidRecord gone{4, {'G', 'o', 'n', 'e'}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->getNetworkBssList(wlan0, gone, kBssTypeAny, true, &bss), kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "\"Gone\""));
  EXPECT_TRUE(called("RequestScan for Gone"));
}

TEST_F(NmFake, AfterARestartOfNetworkManagerItsDeviceIsFoundAgain) {
  json scenario = scenarioWith({{{"ssid", "HomeNet"}}}, {{"HomeNet", "correct horse"}});
  start(scenario);
  ASSERT_EQ(open(), kSuccess);
  // Numbered anew, with no results yet.
  scenario["device_base"] = 4;
  scenario["access_points"][0]["after_scan"] = true;
  restartFake(scenario);
  SsidRecord home{7, {'H', 'o', 'm', 'e', 'N', 'e', 't'}};
  BssList* bss = nullptr;
  testing::internal::CaptureStderr();
  ASSERT_EQ(service->getNetworkBssList(wlan0, home, kBssTypeAny, true, &bss), kSuccess);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto document = profileDocument("User_Profile", "HomeNet", "WPA2PSK", "correct horse");
  ReasonCode reason = 0;
  ASSERT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kSuccess);
  std::u16string name = u"User_Profile";
  EXPECT_EQ(service->connect(wlan0, profileConnection(name)), kSuccess);
}

// A connection of the scenario: WPA-PSK on `ssid`.
json connectionNamed(const std::string& id, const std::string& ssid) {
  return {{"connection", {{"id", id}, {"type", "802-11-wireless"}}},
          {"802-11-wireless", {{"ssid", ssid}}},
          {"802-11-wireless-security", {{"key-mgmt", "wpa-psk"}, {"psk", "hand-made words"}}}};
}

std::vector<std::string> idsOf(const json& store) {
  std::vector<std::string> ids;
  for (const json& connection : store) ids.push_back(connection["connection"]["id"]);
  return ids;
}

TEST_F(NmFake, NetworkManagerRestartedWithinAnOperationGetsNoneOfItsCalls) {
  // The successor numbers its connections anew: at the paths of the two
  // "User_Profile"s it has the user's "Work" and "Mine".
  json successor = scenarioWith({{{"ssid", "HomeNet"}}, {{"ssid", "WorkNet"}}});
  successor["connections"] = {connectionNamed("Work", "WorkNet"),
                              connectionNamed("Mine", "MineNet"),
                              connectionNamed("User_Profile", "HomeNet")};
  struct Case {
    const char* operation;  // "store" or "join"
    const char* restartAfter;
    ResultCode result;
    const char* explained;
  };
  const Case cases[] = {
      {"join", "ListConnections", kErrorServiceNotActive,
       "was restarted during the list of its connections"},
      {"join", "GetAllAccessPoints", kErrorServiceNotActive,
       "was restarted during the access points of wlan0"},
      {"join", "ActivateConnection", kErrorGenFailure, "left the system bus while joining"},
      {"store", "ListConnections", kErrorServiceNotActive,
       "was restarted during the list of its connections"},
      {"store", "Update", kErrorServiceNotActive,
       "was restarted during removing another connection named \"User_Profile\""},
  };
  auto document = profileDocument("User_Profile", "HomeNet", "WPA2PSK", "fake test words");
  auto operation = [&](const std::string& which) {
    ReasonCode reason = 0;
    return which == "store" ? service->setProfile(wlan0, 0, document.c_str(), true, &reason)
                            : service->connect(wlan0, profileConnection(u"User_Profile"));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + ", restarted after " + c.restartAfter);
    json scenario = scenarioWith({{{"ssid", "HomeNet"}}});
    scenario["connections"] = {connectionNamed("User_Profile", "HomeNet"),
                               connectionNamed("User_Profile", "HomeNet")};
    scenario["restart_after"] = c.restartAfter;
    scenario["successor"] = successor;
    start(scenario);
    ASSERT_EQ(open(), kSuccess);
    testing::internal::CaptureStderr();
    EXPECT_EQ(operation(c.operation), c.result);
    EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), c.explained));
    // Nothing meant for the one before reached the successor, and its
    // connections are as it started with them.
    EXPECT_EQ(successorCalls(), std::vector<std::string>{});
    const json initial = successorStore();
    EXPECT_EQ(idsOf(initial), (std::vector<std::string>{"Work", "Mine", "User_Profile"}));

    // Asked again, the operation is the successor's, with its own paths.
    testing::internal::CaptureStderr();
    EXPECT_EQ(operation(c.operation), kSuccess);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    json now = successorStore();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_TRUE(now[0] == initial[0] && now[1] == initial[1]);
    if (std::string(c.operation) == "join") {
      EXPECT_TRUE(now == initial);
      EXPECT_EQ(successorCalls().back(), "Activated User_Profile");
    } else {
      EXPECT_TRUE(now[2]["802-11-wireless-security"]["psk"] ==
                  wlan::derivePsk("fake test words", "HomeNet"));
    }
  }
}

TEST_F(NmFake, AScanNotAllowedNowListsTheLatestResults) {
  json scenario = scenarioWith({{{"ssid", "HomeNet"}}});
  scenario["last_scan_age_ms"] = 60000;
  scenario["scan"] = "not-allowed";
  start(scenario);
  ASSERT_EQ(open(), kSuccess);
  AvailableNetworkList* list = nullptr;
  testing::internal::CaptureStderr();
  ASSERT_EQ(service->getAvailableNetworkList(wlan0, 0, &list), kSuccess);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "latest results"));
  EXPECT_EQ(list->itemCount, 1u);

  // Asked for a missing network, once: then not found.
  SsidRecord gone{4, {'G', 'o', 'n', 'e'}};
  BssList* bss = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->getNetworkBssList(wlan0, gone, kBssTypeAny, true, &bss), kErrorNotFound);
  std::vector<std::string> said = testing_support::lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(said.size(), 2u) << testing::PrintToString(said);
  EXPECT_NE(said[0].find("would not scan"), std::string::npos);
  EXPECT_NE(said[1].find("\"Gone\""), std::string::npos);
}

TEST_F(NmFake, AScanThatFailsNeverEndsOrLosesNetworkManagerIsExplained) {
  struct Case {
    const char* what;
    json change;  // merged into the scenario
    ResultCode result;
    const char* explained;
  };
  const Case cases[] = {
      {"silent", {{"scan", "silent"}}, kErrorTimeout, "WLAN_SCAN_TIMEOUT_MS"},
      {"leaving", {{"scan", "leave"}}, kErrorGenFailure, "left the system bus"},
      {"refused",
       {{"deny", {"RequestScan"}}},
       kErrorAccessDenied,
       "org.freedesktop.NetworkManager.wifi.scan"},
      {"LastScan as text",
       {{"devices", {{{"name", "wlan0"}, {"wireless", {{"LastScan", {"s", "now"}}}}}}}},
       kErrorGenFailure,
       "LastScan"},
      {"no LastScan",
       {{"devices", {{{"name", "wlan0"}, {"wireless", {{"LastScan", nullptr}}}}}}},
       kErrorGenFailure,
       "LastScan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json scenario = scenarioWith({{{"ssid", "HomeNet"}}});
    scenario["last_scan_age_ms"] = nullptr;
    scenario.update(c.change);
    start(scenario);
    // A short bound only where it is to run out: elsewhere a loaded machine
    // would make it run out too.
    ASSERT_EQ(open(c.result == kErrorTimeout ? 300 : 20000), kSuccess);
    AvailableNetworkList* list = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(service->getAvailableNetworkList(wlan0, 0, &list), c.result);
    EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), c.explained));
  }
}

TEST_F(NmFake, StoresTheProfileAsAConnectionWithTheDerivedKey) {
  start(scenarioWith(json::array()));
  ASSERT_EQ(open(), kSuccess);
  const std::string passphrase = "fake test words";
  auto document = profileDocument("User_Profile", "Caf\xc3\xa9", "WPA2PSK", passphrase);
  ReasonCode reason = 1;
  ASSERT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kSuccess);
  EXPECT_EQ(reason, 0u);
  json stored = store();
  ASSERT_EQ(stored.size(), 1u);
  const json& c = stored[0];
  EXPECT_EQ(c["connection"]["id"], "User_Profile");
  EXPECT_EQ(c["connection"]["type"], "802-11-wireless");
  EXPECT_EQ(c["connection"]["interface-name"], "wlan0");
  EXPECT_EQ(c["connection"]["autoconnect"], true);
  EXPECT_EQ(c["802-11-wireless"]["ssid"], json({0x43, 0x61, 0x66, 0xc3, 0xa9}));
  EXPECT_EQ(c["802-11-wireless-security"]["key-mgmt"], "wpa-psk");
  EXPECT_EQ(c["802-11-wireless-security"]["proto"], json({"rsn"}));
  EXPECT_EQ(c["802-11-wireless-security"]["pairwise"], json({"ccmp"}));
  EXPECT_TRUE(c["802-11-wireless-security"]["psk"] == wlan::derivePsk(passphrase, "Caf\xc3\xa9"));
  EXPECT_EQ(c["ipv4"]["method"], "auto");
  EXPECT_EQ(c["ipv6"]["method"], "auto");
  EXPECT_EQ(c["flags"]["to-disk"], true);
  EXPECT_EQ(storeText().find(passphrase), std::string::npos);
  const std::string uuid = c["connection"]["uuid"];

  // Replaced in place: one connection of that name, the same identity.
  document = profileDocument("User_Profile", "OldRouter", "WPAPSK", passphrase);
  ASSERT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kSuccess);
  stored = store();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["connection"]["uuid"], uuid);
  EXPECT_EQ(stored[0]["802-11-wireless-security"]["proto"], json({"wpa"}));
  EXPECT_TRUE(stored[0]["802-11-wireless-security"]["psk"] ==
              wlan::derivePsk(passphrase, "OldRouter"));

  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(wlan0, 0, document.c_str(), false, &reason), kErrorBadProfile);
  EXPECT_EQ(reason, wlan::kReasonProfileExists);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "already stored"));
}

TEST_F(NmFake, NoCopyOfThePassphraseOrTheKeyStaysOnceTheProfileIsStored) {
  // Made here, and nowhere else in this process in 8-bit form: the document
  // has it in 16-bit units.
  std::string secret(20, 'x');
  for (std::size_t i = 0; i < secret.size(); ++i) {
    secret[i] = static_cast<char>((i % 2 ? 'a' : 'A') + (i * i * 5 + i * 3 + 7) % 26);
  }
  // Added, then replaced in place, with profile names (1 to 255 bytes) and
  // SSIDs (1 to 32) that bring the key's end near the end of sd-bus's buffer
  // for the message: with flags after the key (AddConnection2, Update2),
  // names of about 120 and 150 bytes had it grown after the key, leaving the
  // key in the block it moved from.
  std::vector<std::pair<std::size_t, std::size_t>> lengths;  // name, SSID
  for (std::size_t name = 1; name <= 255; name += 5) lengths.emplace_back(name, 7);
  for (std::size_t ssid = 1; ssid <= 32; ssid += 3) lengths.emplace_back(125, ssid);
  start(scenarioWith(json::array()));
  ASSERT_EQ(open(), kSuccess);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    auto [nameLength, ssidLength] = lengths[i];
    SCOPED_TRACE("profile name of " + std::to_string(nameLength) + " bytes, SSID of " +
                 std::to_string(ssidLength));
    std::string name = std::to_string(i);  // a new connection each time
    name.resize(nameLength, 'N');
    const std::string ssid(ssidLength, 'S');
    std::string key = wlan::derivePsk(secret, ssid);
    std::u16string document =
        profileDocument(name, ssid, "WPA2PSK", std::string(secret.size(), '#'));
    document.replace(document.find(std::u16string(secret.size(), u'#')), secret.size(),
                     std::u16string(secret.begin(), secret.end()));
    // All of memory (slow under the sanitizers) for the first and the last.
    const bool counted = i == 0 || i + 1 == lengths.size();
    if (counted) {
      ASSERT_EQ(testing_support::copiesInMemory(secret), 1u);
      ASSERT_EQ(testing_support::copiesInMemory(key), 1u);
    }
    testing_support::watchBlocksLeftByRealloc(key);
    for (const char* call : {"AddConnection", "Update"}) {
      ReasonCode reason = 0;
      ASSERT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kSuccess);
      ASSERT_EQ(calls().back(), call);
      EXPECT_EQ(testing_support::blocksLeftByReallocHolding(), 0u) << call;
      if (counted) {
        EXPECT_EQ(testing_support::copiesInMemory(secret), 1u) << call;
        EXPECT_EQ(testing_support::copiesInMemory(key), 1u) << call;
      }
    }
    testing_support::watchBlocksLeftByRealloc({});
    wlan::wipe(key);
  }
}

TEST_F(NmFake, ReplacingLeavesOneConnectionOfThatName) {
  json scenario = scenarioWith(json::array());
  scenario["connections"] = {{{"connection", {{"id", "User_Profile"}}}},
                             {{"connection", {{"id", "Mine"}}}},
                             {{"connection", {{"id", "User_Profile"}}}}};
  start(scenario);
  ASSERT_EQ(open(), kSuccess);
  auto document = profileDocument("User_Profile", "HomeNet", "WPA2PSK", "fake test words");
  ReasonCode reason = 1;
  ASSERT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kSuccess);
  json stored = store();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["connection"]["id"], "User_Profile");
  EXPECT_EQ(stored[1]["connection"]["id"], "Mine");
}

TEST_F(NmFake, AmongManySavedConnectionsTheProfilesIsReplacedAndTheOthersLeftAlone) {
  // 100 saved, two hand-made "User_Profile"s among them; one of those and
  // another deleted between the listing and their settings. The fake
  // answers GetSettings in eights: asked one at a time, it never answers.
  json scenario = scenarioWith({{{"ssid", "HomeNet"}}}, {{"HomeNet", "fake test words"}});
  for (int i = 0; i < 100; ++i) {
    std::string id = i == 57 ? "User_Profile" : "Saved " + std::to_string(i);
    scenario["connections"].push_back(
        {{"connection", {{"id", id}, {"type", "802-11-wireless"}}},
         {"802-11-wireless", {{"ssid", "Net" + std::to_string(i)}}},
         {"802-11-wireless-security", {{"key-mgmt", "wpa-psk"}, {"psk", "hand-made words"}}}});
  }
  scenario["settings_together"] = 8;
  scenario["deleted_after_list"] = {"Saved 3", "User_Profile"};
  scenario["connections"][98]["connection"]["id"] = "User_Profile";  // a second one, kept
  start(scenario);
  json before = store();
  ASSERT_EQ(before.size(), 100u);
  ASSERT_EQ(open(), kSuccess);
  auto document = profileDocument("User_Profile", "HomeNet", "WPA2PSK", "fake test words");
  ReasonCode reason = 1;
  ASSERT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kSuccess);
  EXPECT_EQ(reason, 0u);
  // Once each, the deleted ones too, and nothing else read.
  int listings = 0, reads = 0;
  for (const std::string& call : calls()) {
    listings += call == "ListConnections";
    reads += call == "GetSettings";
  }
  EXPECT_EQ(listings, 1);
  EXPECT_EQ(reads, 98);  // the deleted two are answered by the bus library, unlogged
  json expected = json::array();
  for (const json& c : before) {
    if (c["connection"]["id"] != "Saved 3" && c != before[57]) expected.push_back(c);
  }
  json stored = store();
  ASSERT_EQ(stored.size(), expected.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (expected[i]["connection"]["id"] == "User_Profile") {
      SCOPED_TRACE("the profile");
      EXPECT_EQ(stored[i]["connection"]["uuid"], expected[i]["connection"]["uuid"]);
      EXPECT_EQ(stored[i]["802-11-wireless"]["ssid"], json({'H', 'o', 'm', 'e', 'N', 'e', 't'}));
      EXPECT_TRUE(stored[i]["802-11-wireless-security"]["psk"] ==
                  wlan::derivePsk("fake test words", "HomeNet"));
    } else {
      EXPECT_TRUE(stored[i] == expected[i]) << expected[i]["connection"]["id"];
    }
  }
  // The join finds it among them, asking as many at once.
  EXPECT_EQ(service->connect(wlan0, profileConnection(u"User_Profile")), kSuccess);
  EXPECT_TRUE(called("ActivateConnection"));

  // NetworkManager leaving while asked: one line, nothing changed.
  scenario.erase("deleted_after_list");
  scenario["settings_leave"] = true;
  restartFake(scenario);
  before = store();
  testing::internal::CaptureStderr();
  ResultCode result = service->setProfile(wlan0, 0, document.c_str(), true, &reason);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(),
                              "NetworkManager did not answer the list of its connections"));
  EXPECT_EQ(result, kErrorTimeout);  // the bus says NoReply, at once
  EXPECT_EQ(reason, wlan::kReasonStoreFailed);
  EXPECT_TRUE(store() == before);
}

TEST_F(NmFake, RefusesWhatTheValidatorOrNetworkManagerRefuses) {
  start(scenarioWith(json::array()));
  ASSERT_EQ(open(), kSuccess);
  auto shortKey = profileDocument("User_Profile", "HomeNet", "WPA2PSK", "short");
  ReasonCode reason = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(wlan0, 0, shortKey.c_str(), true, &reason), kErrorBadProfile);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "refused the profile"));
  EXPECT_EQ(reason, wlan::kReasonInvalidKeyMaterial);
  EXPECT_FALSE(called("AddConnection"));

  start(with(scenarioWith(json::array()), {{"deny", {"AddConnection"}}}));
  ASSERT_EQ(open(), kSuccess);
  auto document = profileDocument("User_Profile", "HomeNet", "WPA2PSK", "fake test words");
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kErrorAccessDenied);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(),
                              "org.freedesktop.NetworkManager.settings.modify.system"));
  EXPECT_EQ(reason, wlan::kReasonStoreFailed);
}

TEST_F(NmFake, TellsTheOutcomesOfAJoinApartAndStopsAFailedOne) {
  struct Case {
    const char* what;
    json change;
    const char* ssid;
    const char* passphrase;
    ResultCode result;
    const char* explained;  // null: no line
  };
  const Case cases[] = {
      {"joined", json::object(), "HomeNet", "correct horse", kSuccess, nullptr},
      {"wrong key", json::object(), "HomeNet", "wrong horse!", kErrorInvalidPassword,
       "probably wrong"},
      {"not in range", json::object(), "Elsewhere", "correct horse", kErrorNetworkUnreachable,
       "not found"},
      {"another reason",
       {{"join", {{"reason", 10}}}},
       "HomeNet",
       "correct horse",
       kErrorConnectionRefused,
       "SUPPLICANT_FAILED"},
      {"no outcome",
       {{"join", "silent"}},
       "HomeNet",
       "correct horse",
       kErrorTimeout,
       "WLAN_CONNECT_TIMEOUT_MS"},
      {"leaving",
       {{"join", "leave"}},
       "HomeNet",
       "correct horse",
       kErrorGenFailure,
       "left the system bus"},
      {"refused",
       {{"deny", {"ActivateConnection"}}},
       "HomeNet",
       "correct horse",
       kErrorAccessDenied,
       "org.freedesktop.NetworkManager.network-control"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json scenario = scenarioWith({{{"ssid", "HomeNet"}}}, {{"HomeNet", "correct horse"}});
    scenario.update(c.change);
    start(scenario);
    ASSERT_EQ(open(0, c.result == kErrorTimeout ? 300 : 20000), kSuccess);
    auto document = profileDocument("User_Profile", c.ssid, "WPA2PSK", c.passphrase);
    ReasonCode reason = 0;
    ASSERT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kSuccess);
    std::u16string name = u"User_Profile";
    testing::internal::CaptureStderr();
    EXPECT_EQ(service->connect(wlan0, profileConnection(name)), c.result);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.explained == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(isOneLineNaming(err, c.explained));
    }
    // A failed attempt is stopped, and NetworkManager kept from retrying:
    // the device's autoconnect is off, through Disconnect or directly.
    if (c.result != kSuccess && c.result != kErrorGenFailure && c.result != kErrorAccessDenied) {
      EXPECT_TRUE(called("Set Autoconnect=False")) << testing::PrintToString(calls());
    }
    if (c.result == kSuccess) {
      EXPECT_FALSE(called("Disconnect"));
    }
  }
}

TEST_F(NmFake, ASecurityTheNetworkDoesNotOfferIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    json ap;              // the access point's flags
    const char* type;     // the profile's authentication
    const char* offered;  // null: it joins
  };
  const Case cases[] = {
      {"WPA on WPA2 only",
       {{"rsn", 0x188}},
       "WPAPSK",
       "offers WPA2-PSK (CCMP), the profile asks "
       "for WPA-PSK with AES"},
      {"WPA2 on WPA with TKIP",
       {{"wpa", 0x144}, {"rsn", 0}},
       "WPA2PSK",
       "offers WPA-PSK (TKIP), the profile asks for WPA2-PSK with AES"},
      {"WPA on a TKIP WPA part beside WPA2",
       {{"wpa", 0x144}, {"rsn", 0x188}},
       "WPAPSK",
       "offers WPA-PSK (TKIP), WPA2-PSK (CCMP), the profile asks for WPA-PSK with AES"},
      {"WPA2 on WEP", {{"wpa", 0}, {"rsn", 0}}, "WPA2PSK", "offers WEP"},
      {"WPA on WPA and WPA2", {{"wpa", 0x188}, {"rsn", 0x188}}, "WPAPSK", nullptr},
      {"WPA2 on WPA2 and WPA3", {{"rsn", 0x588}}, "WPA2PSK", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json ap = {{"ssid", "HomeNet"}};
    ap.update(c.ap);
    start(scenarioWith(json::array({ap}), {{"HomeNet", "correct horse"}}));
    ASSERT_EQ(open(), kSuccess);
    auto document = profileDocument("User_Profile", "HomeNet", c.type, "correct horse");
    ReasonCode reason = 0;
    ASSERT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kSuccess);
    const std::string stored = storeText();
    std::u16string name = u"User_Profile";
    testing::internal::CaptureStderr();
    ResultCode result = service->connect(wlan0, profileConnection(name));
    std::string err = testing::internal::GetCapturedStderr();
    if (c.offered == nullptr) {
      EXPECT_EQ(result, kSuccess) << err;
      continue;
    }
    EXPECT_EQ(result, kErrorBadProfile);
    EXPECT_TRUE(isOneLineNaming(err, c.offered)) << err;
    EXPECT_NE(err.find("the network \"HomeNet\" of profile \"User_Profile\" on wlan0"),
              std::string::npos)
        << err;
    EXPECT_FALSE(called("ActivateConnection"));
    EXPECT_FALSE(called("Disconnect"));
    EXPECT_EQ(storeText(), stored);
  }

  // A connection made by hand without proto or pairwise asks for either.
  json scenario = scenarioWith({{{"ssid", "HomeNet"}, {"wpa", 0x188}, {"rsn", 0}}});
  scenario["connections"] = {{{"connection", {{"id", "User_Profile"}}},
                              {"802-11-wireless", {{"ssid", "HomeNet"}}},
                              {"802-11-wireless-security", {{"key-mgmt", "wpa-psk"}}}}};
  start(scenario);
  ASSERT_EQ(open(), kSuccess);
  std::u16string name = u"User_Profile";
  EXPECT_EQ(service->connect(wlan0, profileConnection(name)), kSuccess);
}

TEST_F(NmFake, AWpa3TransitionNetworkNetworkManagerCannotJoinIsExplained) {
  // NetworkManager 1.42 on a WPA2/WPA3 access point: SAE without the
  // passphrase fails, told as the network not found.
  json scenario = scenarioWith({{{"ssid", "HomeNet"}, {"rsn", 0x588}}});
  scenario["join"] = {{"reason", 53}};
  start(scenario);
  ASSERT_EQ(open(), kSuccess);
  auto document = profileDocument("User_Profile", "HomeNet", "WPA2PSK", "correct horse");
  ReasonCode reason = 0;
  ASSERT_EQ(service->setProfile(wlan0, 0, document.c_str(), true, &reason), kSuccess);
  std::u16string name = u"User_Profile";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(wlan0, profileConnection(name)), kErrorNetworkUnreachable);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(isOneLineNaming(err, "offers WPA3-SAE beside WPA2-PSK")) << err;
  EXPECT_TRUE(called("Set Autoconnect=False"));
}

TEST_F(NmFake, JoinsOnlyAStoredProfileAndDisconnects) {
  start(with(scenarioWith(json::array()), {{"deny", {"Disconnect"}}}));
  ASSERT_EQ(open(), kSuccess);
  std::u16string name = u"User_Profile";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(wlan0, profileConnection(name)), kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "\"User_Profile\""));
  EXPECT_FALSE(called("ActivateConnection"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->disconnect(wlan0), kErrorAccessDenied);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "network-control"));

  start(scenarioWith(json::array()));
  ASSERT_EQ(open(), kSuccess);
  // Not connected: disconnecting leaves it as asked.
  EXPECT_EQ(service->disconnect(wlan0), kSuccess);
  EXPECT_TRUE(called("Disconnect"));
}

TEST_F(NmFake, NetworkManagerGoneBetweenOperationsFailsEachOne) {
  start(scenarioWith({{{"ssid", "HomeNet"}}}));
  ASSERT_EQ(open(), kSuccess);
  stopFake();
  testing::internal::CaptureStderr();
  testing_support::expectEveryOperationFails(*service, wlan0);
  std::string err = testing::internal::GetCapturedStderr();
  for (const std::string& line : testing_support::lines(err)) {
    EXPECT_EQ(line.rfind("wifi-client: ", 0), 0u) << line;
  }
}

}  // namespace
