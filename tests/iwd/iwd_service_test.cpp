// SPDX-License-Identifier: MIT
// The iwd service against a scripted iwd on a private bus: the mapping of
// devices and networks, the network files and the Agent, the outcomes of a
// join, and the failures of opening, scanning and bad replies.
#include "wlan/iwd/iwd_service.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "service_fixture.h"
#include "tests/iwd/fake_iwd.h"
#include "tests/support/memory_copies.h"
#include "wlan/iwd/network_path.h"
#include "wlan/iwd/provisioning_file.h"
#include "wlan/shared/psk.h"

namespace {

using nlohmann::json;
using testing_support::disconnectedAfterConnect;
using testing_support::FakeIwd;
using testing_support::isOneLineNaming;
using testing_support::profileDocument;
using testing_support::TempDir;

constexpr char kRight[] = "correct horse";
constexpr char kWrong[] = "wrong horses";

json network(const std::string& ssid, int signal, const std::string& connect = "key") {
  return {{"ssid", ssid}, {"signal", signal}, {"passphrase", kRight}, {"connect", connect}};
}

// A vector, not a json: a braced list of one json would be that json
// itself with some compilers.
json oneDevice(const std::vector<json>& networks, json extra = json::object()) {
  json device = {{"name", "wlan0"}, {"networks", json(networks)}};
  device.update(extra);
  return {{"devices", json::array({device})}};
}

// The names in `dir`, in order.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class IwdServiceTest : public testing_support::BusServiceTest {
 protected:
  IwdServiceTest() : BusServiceTest("IWD_STATE_DIR", wlan::iwd::openService) {}

  // Opens the service on `iwd`'s bus and state directory (or `stateDir`).
  ResultCode open(const FakeIwd& iwd, int scanMs = 5000, int connectMs = 5000,
                  const std::string& stateDir = "") {
    return openOnBus(iwd.address(), stateDir.empty() ? iwd.stateDir() : stateDir, scanMs,
                     connectMs);
  }
};

TEST_F(IwdServiceTest, DevicesByNameWithTheNameFirstAndPoweredOffOnesListed) {
  FakeIwd iwd(json{{"devices", json::array({{{"name", "wlan1"}, {"phy", 1}},
                                            {{"name", "wlan0"}, {"powered", false}}})}});
  ASSERT_TRUE(iwd.ready());
  ASSERT_EQ(open(iwd), kSuccess);
  InterfaceInfoList* list = nullptr;
  ASSERT_EQ(service_->enumInterfaces(&list), kSuccess);
  ASSERT_EQ(list->itemCount, 2u);  // not the device in access-point mode
  std::u16string first(list->items[0].description);
  EXPECT_EQ(first, u"wlan0 (iwd)");
  EXPECT_EQ(std::u16string(list->items[1].description), u"wlan1 (iwd)");

  // wlan0 is off: each operation says so.
  AvailableNetworkList* networks = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service_->getAvailableNetworkList(iface_, 0, &networks), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "wlan0 is powered off"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service_->disconnect(iface_), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "wlan0 is powered off"));
  std::string err;
  EXPECT_EQ(storeAndJoin("Lab", kRight, &err), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(err, "wlan0 is powered off"));
  EXPECT_TRUE(iwd.logOf("call").empty() || iwd.logOf("call").back().value("call", "") != "Connect");
}

TEST_F(IwdServiceTest, NetworksStrongestFirstWithExactSsidBytesAndSharedSignalScale) {
  json hidden = {{"ssid_hex", "00ff41"}, {"signal", -8049}};
  json library = {{"ssid", "Library"}, {"type", "open"}, {"signal", -6550}};
  FakeIwd iwd(oneDevice({network("Weak", -9000), hidden, network("Cafe&Co", -4500), library}));
  ASSERT_TRUE(iwd.ready());
  ASSERT_EQ(open(iwd), kSuccess);
  AvailableNetworkList* list = nullptr;
  ASSERT_EQ(service_->getAvailableNetworkList(iface_, 0, &list), kSuccess);
  struct Expected {
    std::string ssid;
    std::uint32_t quality;
    bool secured;
  };
  std::vector<Expected> expected = {{"Cafe&Co", 100, true},
                                    {"Library", 68, false},
                                    {std::string("\x00\xff"
                                                 "A",
                                                 3),
                                     40, true},
                                    {"Weak", 20, true}};
  ASSERT_EQ(list->itemCount, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const AvailableNetwork& entry = list->items[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.ssid.ssid), entry.ssid.length),
              expected[i].ssid);
    EXPECT_EQ(entry.signalQuality, expected[i].quality) << expected[i].ssid;
    EXPECT_EQ(entry.securityEnabled, expected[i].secured) << expected[i].ssid;
    EXPECT_EQ(entry.bssType, kBssTypeInfrastructure);
  }
  // iwd had a list: no scan of ours.
  for (const json& entry : iwd.logOf("call")) EXPECT_NE(entry["call"], "Scan");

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

TEST_F(IwdServiceTest, ScansOnlyWhenIwdHasNoList) {
  for (const char* how : {"ok", "busy"}) {
    json scenario = oneDevice({}, {{"scan_networks", json::array({network("Lab", -5000)})}});
    scenario["scan"] = how;
    FakeIwd iwd(scenario);
    ASSERT_TRUE(iwd.ready());
    ASSERT_EQ(open(iwd), kSuccess);
    AvailableNetworkList* list = nullptr;
    ASSERT_EQ(service_->getAvailableNetworkList(iface_, 0, &list), kSuccess) << how;
    ASSERT_EQ(list->itemCount, 1u) << how;
    EXPECT_EQ(list->items[0].ssid.length, 3u);
  }
}

TEST_F(IwdServiceTest, AScanThatNeverEndsOrLosesIwdFailsWithALine) {
  struct Case {
    const char* scan;
    ResultCode result;
    const char* line;
  };
  for (const Case& c : {Case{"never", kErrorTimeout, "WLAN_SCAN_TIMEOUT_MS"},
                        Case{"quit", kErrorServiceNotActive, "iwd left the system bus"}}) {
    json scenario = oneDevice({});
    scenario["scan"] = c.scan;
    FakeIwd iwd(scenario);
    ASSERT_TRUE(iwd.ready());
    // A short bound only where it is to run out.
    ASSERT_EQ(open(iwd, c.result == kErrorTimeout ? 400 : 20000), kSuccess);
    AvailableNetworkList* list = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(service_->getAvailableNetworkList(iface_, 0, &list), c.result) << c.scan;
    EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), c.line));
  }
}

TEST_F(IwdServiceTest, TheProfileBecomesANetworkFileWithTheDerivedKeyOnly) {
  FakeIwd iwd(oneDevice({network("Cafe&Co", -5000), network("LabWPA2", -5000)}));
  ASSERT_TRUE(iwd.ready());
  ASSERT_EQ(open(iwd), kSuccess);
  ASSERT_EQ(store("Cafe&Co", kRight), kSuccess);
  ASSERT_EQ(store("LabWPA2", kRight), kSuccess);
  struct File {
    std::string name;
    std::string ssid;
  };
  for (const File& f : {File{"=4361666526436f.psk", "Cafe&Co"}, File{"LabWPA2.psk", "LabWPA2"}}) {
    std::string path = iwd.stateDir() + "/" + f.name;
    std::string text = testing_support::readFile(path);
    EXPECT_EQ(text, "[Security]\nPreSharedKey=" + wlan::derivePsk(kRight, f.ssid) +
                        "\n\n[Settings]\nAutoConnect=false\n")
        << f.name;
    EXPECT_EQ(text.find(kRight), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  ReasonCode reason = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(store("LabWPA2", kRight, &reason, false), kErrorBadProfile);
  EXPECT_EQ(reason, 0x8000Du);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "already stored"));
  std::u16string bad = profileDocument("User_Profile", "LabWPA2", "WPA2PSK", "short");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service_->setProfile(iface_, 0, bad.c_str(), true, &reason), kErrorBadProfile);
  EXPECT_EQ(reason, 0x8000Cu);
  ::testing::internal::GetCapturedStderr();
}

// A network file's write cut short (here by the file size limit) leaves its
// new file, key and all: the service's next open removes it once its writer
// is gone, and never while the writer runs.
int writerStoppedFd = -1;

TEST_F(IwdServiceTest, AWriteCutShortLeavesNoKeyOnceItsWriterIsGone) {
  FakeIwd iwd(oneDevice({network("LabWPA2", -5000)}));
  ASSERT_TRUE(iwd.ready());
  ASSERT_EQ(open(iwd), kSuccess);
  ASSERT_EQ(store("LabWPA2", kRight), kSuccess);
  service_.reset();

  int stopped[2];
  ASSERT_EQ(pipe(stopped), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Past the limit the write stops, says so and waits to be killed.
    writerStoppedFd = stopped[1];
    signal(SIGXFSZ, [](int) {
      if (write(writerStoppedFd, "x", 1) == 1) {
        for (;;) pause();
      }
    });
    rlimit limit{40, 40};
    setrlimit(RLIMIT_FSIZE, &limit);
    wlan::iwd::writeProvisioningFile(iwd.stateDir(), "Cafe&Co", std::string(64, 'f'), false);
    _exit(0);
  }
  close(stopped[1]);
  char said = 0;
  bool inMidWrite = read(stopped[0], &said, 1) == 1;
  close(stopped[0]);
  std::vector<std::string> midWrite = filesIn(iwd.stateDir());

  EXPECT_EQ(open(iwd), kSuccess);
  EXPECT_EQ(filesIn(iwd.stateDir()), midWrite) << "its writer still runs";
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  ASSERT_TRUE(inMidWrite);
  ASSERT_EQ(midWrite.size(), 2u);
  EXPECT_NE(testing_support::readFile(iwd.stateDir() + "/" + midWrite[0]).find("PreSharedKey=ff"),
            std::string::npos);

  EXPECT_EQ(open(iwd), kSuccess);
  EXPECT_EQ(filesIn(iwd.stateDir()), std::vector<std::string>{"LabWPA2.psk"});
}

TEST_F(IwdServiceTest, JoinsWithTheFileAndAfterAFailedHandshakeThroughTheAgent) {
  FakeIwd iwd(oneDevice({network("Lab&WPA2", -5000)}));
  ASSERT_TRUE(iwd.ready());
  ASSERT_EQ(open(iwd), kSuccess);
  std::string err;
  ASSERT_EQ(storeAndJoin("Lab&WPA2", kRight, &err), kSuccess) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(iwd.logOf("joined").back(), json({{"joined", true}, {"source", "file"}}));
  EXPECT_EQ(service_->disconnect(iface_), kSuccess);

  EXPECT_EQ(storeAndJoin("Lab&WPA2", kWrong, &err), kErrorInvalidPassword);
  EXPECT_TRUE(isOneLineNaming(err, "the passphrase is probably wrong"));
  EXPECT_NE(err.find("access point that went away"), std::string::npos);
  // ...and iwd is told to stop there.
  EXPECT_TRUE(disconnectedAfterConnect(iwd));

  // iwd trusts no file for that network now: it asks the Agent.
  ASSERT_EQ(storeAndJoin("Lab&WPA2", kRight, &err), kSuccess) << err;
  EXPECT_EQ(iwd.logOf("agent").back(), json({{"agent", "asked"}, {"right", true}}));
  EXPECT_EQ(iwd.logOf("joined").back(), json({{"joined", true}, {"source", "agent"}}));
  // The Agent is unregistered, without a wait, before the next request.
  EXPECT_EQ(service_->disconnect(iface_), kSuccess);
  std::vector<json> calls = iwd.logOf("call");
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2]["call"], "UnregisterAgent");
  EXPECT_EQ(calls.back()["call"], "Disconnect");

  // The passphrase lasted for that attempt only: asked again, the Agent has none.
  EXPECT_EQ(storeAndJoin("Lab&WPA2", kWrong, &err), kErrorInvalidPassword);
  ::testing::internal::CaptureStderr();
  EXPECT_NE(join(), kSuccess);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(iwd.logOf("agent").back()["agent"], "refused");
}

TEST_F(IwdServiceTest, WithoutAccessToIwdsDirectoryTheAgentGivesThePassphrase) {
  FakeIwd iwd(oneDevice({network("Lab", -5000), network("Caf\xc3\xa9", -5000)}));
  ASSERT_TRUE(iwd.ready());
  TempDir elsewhere;
  ASSERT_EQ(open(iwd, 5000, 5000, elsewhere.file("missing")), kSuccess);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(store("Lab", kRight), kSuccess);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "cannot write"));
  // iwd's older key for the network would be tried instead of asking.
  EXPECT_EQ(iwd.logOf("call").back(),
            json({{"call", "Forget"}, {"path", "/net/connman/iwd/4c6162_psk"}}));
  // ...also for a name iwd writes its own way.
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(store("Caf\xc3\xa9", kRight), kSuccess);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(iwd.logOf("call").back(),
            json({{"call", "Forget"}, {"path", "/net/connman/iwd/436166ffffffc3ffffffa9_psk"}}));
  ASSERT_EQ(join(), kSuccess);
  EXPECT_EQ(iwd.logOf("agent").back(), json({{"agent", "asked"}, {"right", true}}));
}

TEST_F(IwdServiceTest, TheProfileIsOneNetworkWhenItMovesToAnotherSsid) {
  FakeIwd iwd(
      oneDevice({network("Lab", -5000), network("Caf\xc3\xa9", -5000), network("Mine", -5000)}));
  ASSERT_TRUE(iwd.ready());
  // The user's own network, which iwd knew before any profile.
  mkdir(iwd.stateDir().c_str(), 0700);
  std::ofstream(iwd.stateDir() + "/Mine.psk") << "[Security]\nPassphrase=mine-only\n";
  ASSERT_EQ(open(iwd), kSuccess);
  auto forgotten = [&] {
    std::vector<std::string> paths;
    for (const json& call : iwd.logOf("call")) {
      if (call["call"] == "Forget") paths.push_back(call["path"]);
    }
    return paths;
  };
  ASSERT_EQ(store("Lab", kRight), kSuccess);
  ASSERT_EQ(store("Lab", kRight), kSuccess);  // the same network again: kept
  EXPECT_TRUE(forgotten().empty());
  ASSERT_EQ(store("Caf\xc3\xa9", kRight), kSuccess);
  EXPECT_EQ(forgotten(), std::vector<std::string>{"/net/connman/iwd/4c6162_psk"});
  // Moving on from a name iwd writes its own way, onto the user's network...
  ASSERT_EQ(store("Mine", kRight), kSuccess);
  EXPECT_EQ(forgotten().back(), "/net/connman/iwd/436166ffffffc3ffffffa9_psk");
  // ...which stays when the profile moves on again: only its key is the profile's.
  ASSERT_EQ(store("Lab", kRight), kSuccess);
  EXPECT_EQ(forgotten().size(), 2u);
}

TEST_F(IwdServiceTest, IwdRestartedWithinAnOperationGetsNoneOfItsRequests) {
  // The successor made the interface anew: its paths are others.
  const json networks = {network("Lab", -5000), network("Cafe", -5000)};
  json successor = oneDevice(networks, {{"index", 5}});
  struct Case {
    const char* operation;  // "join", or "store <SSID>"
    json restartAfter;      // [call, n]
    bool writable;          // iwd's state directory
    ResultCode result;
    const char* explained;
  };
  const Case cases[] = {
      {"join",
       {"GetOrderedNetworks", 1},
       true,
       kErrorServiceNotActive,
       "iwd was restarted during Connect on wlan0"},
      {"join",
       {"RegisterAgent", 1},
       true,
       kErrorServiceNotActive,
       "iwd left the system bus while joining"},
      {"store Cafe",
       {"GetManagedObjects", 2},
       true,
       kSuccess,
       "iwd still knows \"Lab\", the network of the earlier profile \"User_Profile\" (iwd was "
       "restarted meanwhile)"},
      {"store Lab",
       {"GetOrderedNetworks", 2},
       false,
       kSuccess,
       "iwd was restarted during forgetting its key for the network on wlan0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + ", restarted after " + c.restartAfter.dump());
    json scenario = oneDevice(networks);
    scenario["restart_after"] = c.restartAfter;
    scenario["successor"] = successor;
    FakeIwd iwd(scenario);
    ASSERT_TRUE(iwd.ready());
    TempDir elsewhere;
    ASSERT_EQ(open(iwd, 5000, 5000, c.writable ? "" : elsewhere.file("missing")), kSuccess);
    const std::string operation = c.operation;
    auto run = [&] { return operation == "join" ? join() : store(operation.substr(6), kRight); };
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(store("Lab", kRight), kSuccess);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), c.result);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.explained), std::string::npos) << err;
    for (const std::string& line : testing_support::lines(err)) {
      EXPECT_EQ(line.rfind("wifi-client: ", 0), 0u) << line;
    }
    // Nothing meant for the one before reached the successor.
    EXPECT_EQ(iwd.successorLog(), std::vector<json>{});

    // Asked again, the operation is the successor's, on the interface's new path.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), kSuccess);
    ::testing::internal::GetCapturedStderr();
    std::vector<json> log = iwd.successorLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), json({{"call", "GetManagedObjects"}}));
    if (operation == "join") {
      EXPECT_EQ(log.back(), json({{"joined", true}, {"source", "file"}}));
    }
  }
}

TEST_F(IwdServiceTest, IwdRestartedRightAfterTheOpenGetsNoneOfTheFirstListing) {
  // The listing right after the open asks the bus nothing about iwd's
  // owner: its requests are meant for the iwd the devices were read from.
  const json networks = json::array({network("Lab", -5000)});
  json scenario = oneDevice(networks);
  scenario["restart_after"] = {"GetManagedObjects", 1};
  scenario["successor"] = oneDevice(networks, {{"index", 5}});
  FakeIwd iwd(scenario);
  ASSERT_TRUE(iwd.ready());
  ASSERT_EQ(open(iwd), kSuccess);
  AvailableNetworkList* list = nullptr;
  // The one before answers while it is still there, or the listing fails as restarted.
  ::testing::internal::CaptureStderr();
  service_->getAvailableNetworkList(iface_, 0, &list);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(iwd.successorLog(), std::vector<json>{});

  // Asked again, the listing is the successor's, on the interface's new path.
  ASSERT_EQ(service_->getAvailableNetworkList(iface_, 0, &list), kSuccess);
  EXPECT_EQ(list->itemCount, 1u);
  std::vector<json> log = iwd.successorLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), json({{"call", "GetManagedObjects"}}));
}

TEST_F(IwdServiceTest, NoCopyOfThePassphraseStaysOnceTheAgentGaveIt) {
  // Made here, and nowhere else in this process in 8-bit form: iwd gets its
  // hex, the document has it in 16-bit units.
  std::string secret(20, 'x');
  for (std::size_t i = 0; i < secret.size(); ++i) {
    secret[i] = static_cast<char>((i % 2 ? 'a' : 'A') + (i * i * 7 + i * 3 + 11) % 26);
  }
  FakeIwd iwd(oneDevice(
      {{{"ssid", "Lab"}, {"signal", -5000}, {"passphrase_hex", wlan::iwd::ssidHex(secret)}}}));
  ASSERT_TRUE(iwd.ready());
  TempDir elsewhere;
  ASSERT_EQ(open(iwd, 5000, 5000, elsewhere.file("missing")), kSuccess);
  std::u16string document =
      profileDocument("User_Profile", "Lab", "WPA2PSK", std::string(secret.size(), '#'));
  std::u16string placeholder(secret.size(), u'#');
  document.replace(document.find(placeholder), secret.size(),
                   std::u16string(secret.begin(), secret.end()));
  ASSERT_EQ(testing_support::copiesInMemory(secret), 1u);
  ReasonCode reason = 0;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(service_->setProfile(iface_, 0, document.c_str(), true, &reason), kSuccess);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(join(), kSuccess);
  EXPECT_EQ(iwd.logOf("agent").back(), json({{"agent", "asked"}, {"right", true}}));
  EXPECT_EQ(testing_support::copiesInMemory(secret), 1u);
}

TEST_F(IwdServiceTest, JoinOutcomes) {
  struct Case {
    const char* connect;
    ResultCode result;
    const char* line;
  };
  const Case cases[] = {
      {"net.connman.iwd.NotFound", kErrorNetworkUnreachable, "was not found on wlan0"},
      {"net.connman.iwd.Busy", kErrorConnectionRefused, "net.connman.iwd.Busy"},
      {"net.connman.iwd.NoAgent", kErrorConnectionRefused, "net.connman.iwd.NoAgent"},
      {"never", kErrorTimeout, "WLAN_CONNECT_TIMEOUT_MS"},
      {"quit", kErrorServiceNotActive, "iwd left the system bus"},
  };
  for (const Case& c : cases) {
    FakeIwd iwd(oneDevice({network("Lab", -5000, c.connect)}));
    ASSERT_TRUE(iwd.ready());
    ASSERT_EQ(open(iwd, 5000, c.result == kErrorTimeout ? 500 : 20000), kSuccess);
    std::string err;
    EXPECT_EQ(storeAndJoin("Lab", kRight, &err), c.result) << c.connect;
    EXPECT_TRUE(isOneLineNaming(err, c.line)) << c.connect;
    if (c.result != kErrorServiceNotActive) {
      EXPECT_TRUE(disconnectedAfterConnect(iwd)) << c.connect;
    }
  }
}

TEST_F(IwdServiceTest, AJoinNeedsTheProfileAndItsNetworkInIwdsList) {
  FakeIwd iwd(
      oneDevice({network("Lab", -5000), {{"ssid", "Open"}, {"type", "open"}, {"signal", -5000}}}));
  ASSERT_TRUE(iwd.ready());
  ASSERT_EQ(open(iwd), kSuccess);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(join(), kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(),
                              "no profile named \"User_Profile\""));
  std::string err;
  EXPECT_EQ(storeAndJoin("Gone", kRight, &err), kErrorNetworkUnreachable);
  EXPECT_TRUE(isOneLineNaming(err, "was not found on wlan0"));
  // An open network of that name is not the WPA-PSK one.
  EXPECT_EQ(storeAndJoin("Open", kRight, &err), kErrorNetworkUnreachable);
  for (const json& entry : iwd.logOf("call")) EXPECT_NE(entry["call"], "Connect");
  EXPECT_EQ(service_->disconnect(iface_), kSuccess);  // not connected: nothing to do
}

TEST_F(IwdServiceTest, OpenFailures) {
  TempDir dir;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", testing_support::noBusAddress(dir).c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(wlan::iwd::openService(&service_), kErrorServiceNotActive);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "system bus"));
  EXPECT_FALSE(wlan::iwd::isPresent());

  testing_support::PrivateBus empty;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", empty.address().c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(wlan::iwd::openService(&service_), kErrorServiceNotActive);
  EXPECT_TRUE(
      isOneLineNaming(::testing::internal::GetCapturedStderr(), "iwd is not on the system bus"));
  EXPECT_FALSE(wlan::iwd::isPresent());

  FakeIwd refused(oneDevice({}), R"(<deny send_destination="net.connman.iwd"/>)");
  ASSERT_TRUE(refused.ready());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(open(refused), kErrorAccessDenied);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "group netdev"));
  EXPECT_TRUE(wlan::iwd::isPresent());  // there, so the automatic choice says why it cannot use it

  // A relative state directory is refused in one line, whatever it holds.
  setenv("IWD_STATE_DIR", "state\nwifi-client: forged", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(wlan::iwd::openService(&service_), kErrorInvalidParameter);
  EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), "not an absolute path"));
}

TEST_F(IwdServiceTest, BadRepliesAreFailuresWithALine) {
  struct Case {
    const char* reply;
    bool atOpen;
    ResultCode result;
    const char* line;
  };
  for (const Case& c :
       {Case{"GetManagedObjects", true, kErrorServiceNotActive, "GetManagedObjects"},
        Case{"GetOrderedNetworks", false, kErrorGenFailure, "GetOrderedNetworks"},
        Case{"Powered", false, kErrorGenFailure, "Powered"}}) {
    json scenario = oneDevice({network("Lab", -5000)});
    scenario["bad"] = json::object({{c.reply, "garbage"}});
    FakeIwd iwd(scenario);
    ASSERT_TRUE(iwd.ready());
    ::testing::internal::CaptureStderr();
    ResultCode result = open(iwd);
    if (!c.atOpen) {
      ASSERT_EQ(result, kSuccess);
      AvailableNetworkList* list = nullptr;
      result = service_->getAvailableNetworkList(iface_, 0, &list);
      // Start-up's GetManagedObjects says the device is on; the first
      // listing does not ask again, the next request does.
      if (std::string(c.reply) == "Powered") {
        EXPECT_EQ(result, kSuccess);
        result = service_->getAvailableNetworkList(iface_, 0, &list);
      }
    }
    EXPECT_EQ(result, c.result) << c.reply;
    EXPECT_TRUE(isOneLineNaming(::testing::internal::GetCapturedStderr(), c.line)) << c.reply;
  }
}

}  // namespace
