// SPDX-License-Identifier: MIT
// The service against a real wpa_supplicant (wired driver, on veth pairs in
// a network namespace of the test's own). The wired driver cannot scan or
// run a 4-way handshake, so these cover what it can: interfaces, the
// profile store and its saved configuration, an open join, a join that runs
// out its bound, disconnect, and the supplicant killed mid-session.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <wpa_ctrl.h>

#include <cstddef>
#include <cstring>
#include <thread>

#include "run_program.h"
#include "service_fixture.h"
#include "supplicant_lab.h"
#include "tests/support/fake_supplicant.h"
#include "wlan/profile.h"
#include "wlan/shared/psk.h"
#include "wlan/wpa_supplicant/control_dir.h"
#include "wlan/wpa_supplicant/reply_text.h"

namespace {

using testing_support::isOneLineNaming;
using testing_support::readFile;
using testing_support::SupplicantLab;

// One of the user's own networks, enabled; the wired driver "joins" it at once.
const char kOpenNetwork[] =
    "network={\n\tssid=\"wired-open\"\n\tkey_mgmt=NONE\n\tid_str=\"open\"\n}\n";
const std::string kPassphrase = "lab test words";
const std::string kOtherPassphrase = "other lab words";

class WpaSupplicant : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = SupplicantLab::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
  }

  // Starts the lab on `interfaces` and opens the service on it.
  void start(const std::vector<std::string>& interfaces, int scanMs = 0, int connectMs = 0,
             const std::string& networks = kOpenNetwork) {
    lab = std::make_unique<SupplicantLab>(interfaces, networks);
    ASSERT_TRUE(lab->started()) << lab->error();
    bounds = {scanMs, connectMs};
    ASSERT_EQ(testing_support::openWpaService(lab->controlDir(), &service, scanMs, connectMs),
              kSuccess);
  }

  std::string ask(const std::string& command) { return lab->request("wlt0", command); }
  std::string field(const std::string& status, const std::string& name) {
    auto fields = wlan::wpa::parseFields(status);
    return fields && fields->count(name) ? fields->at(name) : "(none)";
  }
  // The ids of the configured networks.
  std::vector<int> networks() {
    std::vector<int> ids;
    if (auto list = wlan::wpa::parseNetworkList(ask("LIST_NETWORKS"))) {
      for (const auto& network : *list) ids.push_back(network.id);
    }
    return ids;
  }
  // Closes the service and opens it again: what it left for later (the
  // save above all) has been sent and answered.
  void reopen() {
    service.reset();
    ASSERT_EQ(
        testing_support::openWpaService(lab->controlDir(), &service, bounds.first, bounds.second),
        kSuccess);
  }
  ResultCode store(const std::string& name, const std::string& ssid, const char* authentication,
                   const std::string& passphrase, bool overwrite, ReasonCode* reason) {
    auto document = testing_support::profileDocument(name, ssid, authentication, passphrase);
    return service->setProfile(iface, 0, document.c_str(), overwrite, reason);
  }

  std::unique_ptr<SupplicantLab> lab;
  std::unique_ptr<wlan::Service> service;
  std::pair<int, int> bounds;  // as start() was given them
  Guid iface = wlan::wpa::interfaceGuid("wlt0");
};

TEST_F(WpaSupplicant, ListsStationInterfacesInNameOrder) {
  start({"wlt1", "wlt0"});
  // Debian's supplicant adds a p2p-dev-* socket beside a station's own;
  // this one answers like a supplicant, so only its name keeps it out.
  testing_support::FakeSupplicant p2p(lab->controlDir() + "/p2p-dev-wlt0",
                                      testing_support::answeringOnlyPing("OK\n"));
  ASSERT_TRUE(p2p.ready());

  std::unique_ptr<wlan::Service> again;
  ASSERT_EQ(testing_support::openWpaService(lab->controlDir(), &again), kSuccess);
  for (wlan::Service* opened : {service.get(), again.get()}) {
    InterfaceInfoList* list = nullptr;
    ASSERT_EQ(opened->enumInterfaces(&list), kSuccess);
    ASSERT_EQ(list->itemCount, 2u);
    EXPECT_EQ(std::memcmp(list->items[0].identifier.bytes, iface.bytes, 16), 0);
    EXPECT_EQ(std::u16string(list->items[0].description), u"wlt0 (wpa_supplicant)");
    EXPECT_EQ(std::u16string(list->items[1].description), u"wlt1 (wpa_supplicant)");
    EXPECT_NE(std::memcmp(list->items[1].identifier.bytes, iface.bytes, 16), 0);
  }
}

TEST_F(WpaSupplicant, StoresAProfileAsANetworkWithTheDerivedKey) {
  start({"wlt0"});
  const std::string ssid = "Caf\xe9 lab";  // not printable: the supplicant keeps it as hex
  ReasonCode reason = 1;
  ASSERT_EQ(store("lab profile", ssid, "WPA2PSK", kPassphrase, false, &reason), kSuccess);
  EXPECT_EQ(reason, 0u);
  ASSERT_EQ(networks(), (std::vector<int>{0, 1}));
  EXPECT_EQ(ask("GET_NETWORK 1 id_str"), "\"lab profile\"");
  EXPECT_EQ(ask("GET_NETWORK 1 ssid"), wlan::wpa::bytesToHex(ssid));
  EXPECT_EQ(ask("GET_NETWORK 1 key_mgmt"), "WPA-PSK");
  EXPECT_EQ(ask("GET_NETWORK 1 proto"), "RSN");
  EXPECT_EQ(ask("GET_NETWORK 1 pairwise"), "CCMP");
  reopen();
  std::string config = readFile(lab->configPath("wlt0"));
  EXPECT_TRUE(config.find("\tssid=" + wlan::wpa::bytesToHex(ssid) + "\n") != std::string::npos);
  EXPECT_TRUE(config.find("\tpsk=" + wlan::derivePsk(kPassphrase, ssid) + "\n") !=
              std::string::npos);
  EXPECT_TRUE(config.find(kPassphrase) == std::string::npos);
  EXPECT_TRUE(config.find("ssid=\"wired-open\"") != std::string::npos);

  // Without overwrite the stored profile stays; with it, it is replaced.
  testing::internal::CaptureStderr();
  EXPECT_EQ(store("lab profile", ssid, "WPAPSK", kOtherPassphrase, false, &reason),
            kErrorBadProfile);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "lab profile"));
  EXPECT_EQ(reason, wlan::kReasonProfileExists);
  EXPECT_TRUE(readFile(lab->configPath("wlt0")) == config);

  ASSERT_EQ(store("lab profile", ssid, "WPAPSK", kOtherPassphrase, true, &reason), kSuccess);
  ASSERT_EQ(networks(), (std::vector<int>{0, 2}));
  EXPECT_EQ(ask("GET_NETWORK 2 id_str"), "\"lab profile\"");
  EXPECT_EQ(ask("GET_NETWORK 2 proto"), "WPA");
  reopen();
  config = readFile(lab->configPath("wlt0"));
  EXPECT_TRUE(config.find("\tpsk=" + wlan::derivePsk(kOtherPassphrase, ssid) + "\n") !=
              std::string::npos);
  EXPECT_TRUE(config.find(wlan::derivePsk(kPassphrase, ssid)) == std::string::npos);
  EXPECT_TRUE(config.find(kOtherPassphrase) == std::string::npos);

  // A refused profile leaves nothing behind.
  testing::internal::CaptureStderr();
  EXPECT_EQ(store("refused", "Lab", "WPA2PSK", "short", true, &reason), kErrorBadProfile);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "refused"));
  EXPECT_EQ(reason, wlan::kReasonInvalidKeyMaterial);
  EXPECT_EQ(networks(), (std::vector<int>{0, 2}));
  EXPECT_TRUE(readFile(lab->configPath("wlt0")) == config);
}

TEST_F(WpaSupplicant, AJoinThatRunsOutItsBoundLeavesTheInterfaceDisconnected) {
  start({"wlt0"}, 0, 500);
  ReasonCode reason = 0;
  ASSERT_EQ(store("lab", "LabNet", "WPA2PSK", kPassphrase, true, &reason), kSuccess);
  std::u16string name = u"lab";
  // The wired driver associates at once but no handshake ever comes.
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(name)), kErrorTimeout);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "WLAN_CONNECT_TIMEOUT_MS"));
  EXPECT_EQ(field(ask("STATUS"), "wpa_state"), "DISCONNECTED");
  // The user's other network is enabled again, also in what is saved next.
  EXPECT_EQ(ask("GET_NETWORK 0 disabled"), "0");
  ASSERT_EQ(ask("SAVE_CONFIG"), "OK\n");
  std::string config = readFile(lab->configPath("wlt0"));
  std::size_t open = config.find("ssid=\"wired-open\"");
  ASSERT_NE(open, std::string::npos);
  EXPECT_EQ(config.substr(open, config.find('}', open) - open).find("disabled=1"),
            std::string::npos);

  std::u16string unknown = u"nobody";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(unknown)), kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "nobody"));
}

TEST_F(WpaSupplicant, JoinsAConfiguredNetworkAndLeavesIt) {
  start({"wlt0"}, 0, 10000);
  ReasonCode reason = 0;
  ASSERT_EQ(store("lab", "LabNet", "WPA2PSK", kPassphrase, true, &reason), kSuccess);
  std::u16string open = u"open";
  // The supplicant joined it when it started: selecting it again brings no
  // event, and is a success all the same.
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(open)), kSuccess);
  EXPECT_EQ(service->disconnect(iface), kSuccess);
  EXPECT_EQ(field(ask("STATUS"), "wpa_state"), "DISCONNECTED");
  // From disconnected, success comes with the connected event.
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(open)), kSuccess);
  std::string status = ask("STATUS");
  EXPECT_EQ(field(status, "wpa_state"), "COMPLETED");
  EXPECT_EQ(field(status, "id_str"), "open");
  EXPECT_EQ(service->disconnect(iface), kSuccess);
  // The stored profile is still there after the join's save.
  reopen();
  EXPECT_NE(readFile(lab->configPath("wlt0")).find("id_str=\"lab\""), std::string::npos);
}

// With 45 more networks of 32-byte SSIDs that are not text (each 128
// characters in the list), LIST_NETWORKS no longer fits in one reply: the
// profile, stored last, is past the first reply's end.
TEST_F(WpaSupplicant, FindsItsProfileAmongManyNetworks) {
  std::string networks = kOpenNetwork;
  for (int i = 1; i <= 45; ++i) {
    networks += "network={\n\tssid=" + std::string(62, 'f') +
                wlan::wpa::bytesToHex(std::string(1, char(i))) + "\n\tkey_mgmt=NONE\n}\n";
  }
  start({"wlt0"}, 0, 500, networks);
  ASSERT_GT(ask("LIST_NETWORKS").size(), 4000u);
  ReasonCode reason = 0;
  ASSERT_EQ(store("lab", "LabNet", "WPA2PSK", kPassphrase, true, &reason), kSuccess);
  // Stored again, it replaces the first, past the cut as well.
  ASSERT_EQ(store("lab", "LabNet", "WPA2PSK", kOtherPassphrase, true, &reason), kSuccess);
  reopen();
  std::string config = readFile(lab->configPath("wlt0"));
  std::size_t profiles = 0;
  for (std::size_t at = 0; (at = config.find("id_str=\"lab\"", at)) != std::string::npos; ++at) {
    ++profiles;
  }
  EXPECT_EQ(profiles, 1u);
  EXPECT_TRUE(config.find(wlan::derivePsk(kPassphrase, "LabNet")) == std::string::npos);

  std::u16string name = u"lab";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(name)), kErrorTimeout);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "WLAN_CONNECT_TIMEOUT_MS"));
  // Every one of the user's networks is enabled again, those past the cut too.
  for (int id = 0; id <= 45; ++id) {
    EXPECT_EQ(ask("GET_NETWORK " + std::to_string(id) + " disabled"), "0") << id;
  }
}

TEST_F(WpaSupplicant, AScanTheDriverCannotDoEndsAtItsBound) {
  start({"wlt0"}, 300);
  AvailableNetworkList* list = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->getAvailableNetworkList(iface, 0, &list), kErrorTimeout);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "WLAN_SCAN_TIMEOUT_MS"));
}

TEST_F(WpaSupplicant, ASupplicantKilledMidSessionFailsEveryOperation) {
  start({"wlt0"}, 300, 300);
  lab->kill();
  testing::internal::CaptureStderr();
  testing_support::expectEveryOperationFails(*service, iface);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("wifi-client: wpa_supplicant on wlt0 stopped answering"), std::string::npos)
      << err;
}

TEST_F(WpaSupplicant, ASupplicantKilledDuringAJoinEndsTheWait) {
  start({"wlt0"}, 0, 60000);
  ReasonCode reason = 0;
  ASSERT_EQ(store("lab", "LabNet", "WPA2PSK", kPassphrase, true, &reason), kSuccess);
  // Kills the supplicant once it has associated, i.e. while the join waits
  // for a handshake that never comes.
  wpa_ctrl* monitor = wpa_ctrl_open((lab->controlDir() + "/wlt0").c_str());
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(wpa_ctrl_attach(monitor), 0);
  std::thread killer([&] {
    for (;;) {
      pollfd ready{wpa_ctrl_get_fd(monitor), POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      char message[4096];
      std::size_t length = sizeof message - 1;
      if (wpa_ctrl_recv(monitor, message, &length) != 0) break;
      if (std::string(message, length).find("Associated with") != std::string::npos) break;
    }
    lab->kill();
  });
  std::u16string name = u"lab";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(name)), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "wlt0"));
  killer.join();
  wpa_ctrl_close(monitor);
}

}  // namespace
