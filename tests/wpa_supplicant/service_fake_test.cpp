// The service against a scripted control socket: the outcomes and faults a
// real supplicant does not produce on demand (events of a radio, refusals,
// garbage, silence). Needs no privileges.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "run_program.h"
#include "service_fixture.h"
#include "tests/support/fake_supplicant.h"
#include "wlan/profile.h"
#include "wlan/wpa_supplicant/control_dir.h"
#include "wlan/psk.h"
#include "wlan/wpa_supplicant/wpa_service.h"

namespace {

using testing_support::FakeReply;
using testing_support::FakeSupplicant;
using testing_support::isOneLineNaming;
using testing_support::TempDir;

const char kListHeader[] = "network id / ssid / bssid / flags\n";
const std::string kPassphrase = "fake test words";

// Answers from a table; PING always, anything else not in it "UNKNOWN COMMAND".
FakeSupplicant::Script table(std::map<std::string, FakeReply> answers) {
  return [answers](const std::string& command) {
    if (command == "PING") return FakeReply{"PONG\n", {}, false};
    auto it = answers.find(command);
    return it != answers.end() ? it->second : FakeReply{"UNKNOWN COMMAND\n", {}, false};
  };
}

bool sent(const std::vector<std::string>& commands, const std::string& command) {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// A socket file nobody serves any more, as a crashed supplicant leaves it.
void leaveStaleSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

class FakeService : public ::testing::Test {
 protected:
  void start(FakeSupplicant::Script script, int scanTimeoutMs = 0, int connectTimeoutMs = 0) {
    fake = std::make_unique<FakeSupplicant>(dir.file("wlf0"), std::move(script));
    ASSERT_TRUE(fake->ready());
    ASSERT_EQ(
        testing_support::openWpaService(dir.path(), &service, scanTimeoutMs, connectTimeoutMs),
        kSuccess);
  }

  TempDir dir;
  std::unique_ptr<FakeSupplicant> fake;
  std::unique_ptr<wlan::Service> service;
  Guid iface = wlan::wpa::interfaceGuid("wlf0");
};

TEST(WpaOpen, FailsWithAReasonNamingTheDirectory) {
  struct Case {
    const char* what;
    void (*prepare)(const TempDir& dir);
    ResultCode result;
  };
  const Case cases[] = {
      {"no directory", [](const TempDir& dir) { rmdir(dir.path().c_str()); },
       kErrorServiceNotActive},
      {"empty directory", [](const TempDir&) {}, kErrorServiceNotActive},
      {"no station socket",
       [](const TempDir& dir) {
         dir.write("wlan0", "a plain file");
         leaveStaleSocket(dir.file("p2p-dev-wlan0"));
       },
       kErrorServiceNotActive},
      {"stale socket", [](const TempDir& dir) { leaveStaleSocket(dir.file("wlan0")); },
       kErrorServiceNotActive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.prepare(dir);
    std::unique_ptr<wlan::Service> service;
    testing::internal::CaptureStderr();
    EXPECT_EQ(testing_support::openWpaService(dir.path(), &service), c.result);
    EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), dir.path()));
    EXPECT_EQ(service, nullptr);
  }
}

TEST(WpaOpen, AnAnswerThatIsNoPongMeansNoSupplicant) {
  TempDir dir;
  FakeSupplicant fake(dir.file("wlan0"), [](const std::string&) {
    return FakeReply{"\x01garbage\xff", {}, false};
  });
  std::unique_ptr<wlan::Service> service;
  testing::internal::CaptureStderr();
  EXPECT_EQ(testing_support::openWpaService(dir.path(), &service), kErrorServiceNotActive);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), dir.path()));
}

TEST(WpaOpen, IsChosenByWlanServiceAndRefusesBadBounds) {
  TempDir dir;
  FakeSupplicant fake(dir.file("wlan0"), table({}));
  setenv("WLAN_SERVICE", "wpa_supplicant", 1);
  setenv("WPA_CTRL_DIR", dir.path().c_str(), 1);
  std::uint32_t version = 0;
  WlanHandle handle = nullptr;
  EXPECT_EQ(WlanOpenHandle(2, nullptr, &version, &handle), kSuccess);
  InterfaceInfoList* list = nullptr;
  ASSERT_EQ(WlanEnumInterfaces(handle, nullptr, &list), kSuccess);
  ASSERT_EQ(list->itemCount, 1u);
  EXPECT_EQ(
      std::memcmp(list->items[0].identifier.bytes, wlan::wpa::interfaceGuid("wlan0").bytes, 16), 0);

  for (const char* bad : {"0", "-5", "10s", "99999999999"}) {
    setenv("WLAN_SCAN_TIMEOUT_MS", bad, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WlanOpenHandle(2, nullptr, &version, &handle), kErrorInvalidParameter) << bad;
    EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "WLAN_SCAN_TIMEOUT_MS"));
  }
  unsetenv("WLAN_SCAN_TIMEOUT_MS");
  unsetenv("WLAN_SERVICE");
}

TEST(WpaOpen, PermissionDeniedIsReportedAsSuch) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to open the socket as another user";
  TempDir dir;
  FakeSupplicant fake(dir.file("wlan0"), table({}));
  // As the supplicant leaves it: the directory searchable, the socket root's only.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.file("wlan0").c_str(), 0770), 0);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(err[1], STDERR_FILENO);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    std::unique_ptr<wlan::Service> service;
    _exit(static_cast<int>(testing_support::openWpaService(dir.path(), &service)));
  }
  close(err[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(kErrorAccessDenied));
  EXPECT_TRUE(isOneLineNaming(text, dir.path()));
  EXPECT_NE(text.find("ctrl_interface_group"), std::string::npos) << text;
}

// The scan's access points, as the lab captured them, answered after a scan
// that was already under way.
TEST_F(FakeService, WaitsForAScanUnderWayAndListsItsNetworks) {
  start(table({
      {"SCAN", {"FAIL-BUSY\n", {"<3>CTRL-EVENT-SCAN-STARTED ", "<3>CTRL-EVENT-SCAN-RESULTS "}}},
      {"BSS FIRST MASK=0x1493",
       {"id=0\nbssid=02:00:00:00:00:00\ncapabilities=0x0411\nlevel=-30\n"
        "ie=000b436166c3a920227822015c0301012a0104\nssid=Caf\\xc3\\xa9 \\\"x\\\"\\x01\\\\\n"}},
      {"BSS NEXT-0 MASK=0x1493",
       {"id=4\nbssid=02:00:00:00:01:00\ncapabilities=0x0401\nlevel=-30\nie=0000030106\nssid=\n"}},
      {"BSS NEXT-4 MASK=0x1493",
       {"id=9\nbssid=02:00:00:00:02:00\ncapabilities=0x0401\nlevel=-64\nie=00044f70656e\n"
        "ssid=Open\n"}},
      {"BSS NEXT-9 MASK=0x1493", {""}},
  }));
  AvailableNetworkList* list = nullptr;
  ASSERT_EQ(service->getAvailableNetworkList(iface, 0, &list), kSuccess);
  ASSERT_EQ(list->itemCount, 2u);
  const std::string odd = "Caf\xc3\xa9 \"x\"\x01\\";
  EXPECT_EQ(
      std::string(reinterpret_cast<char*>(list->items[0].ssid.ssid), list->items[0].ssid.length),
      odd);
  EXPECT_EQ(list->items[0].signalQuality, 100u);
  EXPECT_TRUE(list->items[0].securityEnabled);
  EXPECT_EQ(list->items[1].ssid.length, 4u);
  EXPECT_EQ(list->items[1].signalQuality, 72u);
  EXPECT_FALSE(list->items[1].securityEnabled);

  BssList* bss = nullptr;
  SsidRecord open{4, {'O', 'p', 'e', 'n'}};
  ASSERT_EQ(service->getNetworkBssList(iface, open, kBssTypeInfrastructure, false, &bss), kSuccess);
  ASSERT_EQ(bss->itemCount, 1u);
  EXPECT_EQ(bss->entries[0].bssid[4], 2);
  EXPECT_EQ(bss->entries[0].rssi, -64);
  SsidRecord gone{4, {'G', 'o', 'n', 'e'}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->getNetworkBssList(iface, gone, kBssTypeInfrastructure, true, &bss),
            kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "Gone"));
}

TEST_F(FakeService, AScanThatFailsOrNeverEndsIsAnError) {
  start(table({{"SCAN", {"OK\n", {"<3>CTRL-EVENT-SCAN-FAILED ret=-22"}}}}), 200);
  AvailableNetworkList* list = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->getAvailableNetworkList(iface, 0, &list), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "-22"));

  fake = std::make_unique<FakeSupplicant>(dir.file("wlf1"), table({{"SCAN", {"OK\n"}}}));
  ASSERT_EQ(testing_support::openWpaService(dir.path(), &service, 200), kSuccess);
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->getAvailableNetworkList(wlan::wpa::interfaceGuid("wlf1"), 0, &list),
            kErrorTimeout);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "WLAN_SCAN_TIMEOUT_MS"));
}

// Network 3 is the profile "mine"; network 0 another of the user's, enabled.
std::map<std::string, FakeReply> joinTable(FakeReply onSelect) {
  return {
      {"LIST_NETWORKS", {std::string(kListHeader) + "0\tother\tany\t\n3\tmine\tany\t[DISABLED]\n"}},
      {"GET_NETWORK 0 id_str", {"FAIL\n"}},
      {"GET_NETWORK 3 id_str", {"\"mine\""}},
      {"SET_NETWORK 3 scan_ssid 1", {"OK\n"}},
      {"SELECT_NETWORK 3", onSelect},
      {"DISCONNECT", {"OK\n"}},
      {"ENABLE_NETWORK 0 no-connect", {"OK\n"}},
      {"SAVE_CONFIG", {"OK\n"}},
  };
}

TEST_F(FakeService, TellsTheOutcomesOfAJoinApart) {
  struct Case {
    const char* event;
    ResultCode result;
    const char* explained;  // in the line on standard error; null: no line
  };
  const Case cases[] = {
      {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:00 completed [id=3 id_str=mine]",
       kSuccess, nullptr},
      {"<3>CTRL-EVENT-SSID-TEMP-DISABLED id=3 ssid=\"Home\" auth_failures=1 duration=10 "
       "reason=WRONG_KEY",
       kErrorInvalidPassword, "probably wrong"},
      {"<3>CTRL-EVENT-SSID-TEMP-DISABLED id=3 ssid=\"Home\" auth_failures=1 duration=10 "
       "reason=CONN_FAILED",
       kErrorConnectionRefused, "CONN_FAILED"},
      {"<3>CTRL-EVENT-NETWORK-NOT-FOUND ", kErrorNetworkUnreachable, "not found"},
      {"<3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:00:00 status_code=17", kErrorConnectionRefused,
       "status 17"},
      {"<3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:00:00 auth_type=0 auth_transaction=2 status_code=1",
       kErrorConnectionRefused, "status 1"},
      // Another network's success is not this one's.
      {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:00 completed [id=0 id_str=]",
       kErrorTimeout, "WLAN_CONNECT_TIMEOUT_MS"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    std::string name = "wlj" + std::to_string(n++);
    fake = std::make_unique<FakeSupplicant>(dir.file(name), table(joinTable({"OK\n", {c.event}})));
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service, 0, 300), kSuccess);
    std::u16string mine = u"mine";
    auto parameters = testing_support::profileConnection(mine, kConnectionFlagHiddenNetwork);
    testing::internal::CaptureStderr();
    EXPECT_EQ(service->connect(wlan::wpa::interfaceGuid(name), parameters), c.result);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.explained == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(isOneLineNaming(err, c.explained));
    }
    auto commands = fake->commands();
    EXPECT_TRUE(sent(commands, "SET_NETWORK 3 scan_ssid 1"));
    // A failure leaves the interface disconnected; either way the other
    // network is enabled again, and only a success is saved.
    EXPECT_EQ(sent(commands, "DISCONNECT"), c.result != kSuccess);
    EXPECT_TRUE(sent(commands, "ENABLE_NETWORK 0 no-connect"));
    EXPECT_EQ(sent(commands, "SAVE_CONFIG"), c.result == kSuccess);
  }
}

TEST_F(FakeService, JoinsOnlyAStoredProfile) {
  start(table(joinTable({"OK\n"})));
  std::u16string other = u"other";
  auto parameters = testing_support::profileConnection(other);
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, parameters), kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "\"other\""));
  EXPECT_FALSE(sent(fake->commands(), "SELECT_NETWORK 0"));
}

// Builds on network 5; network 2 is an older profile "home".
std::map<std::string, FakeReply> storeTable() {
  return {
      {"LIST_NETWORKS", {std::string(kListHeader) + "2\tHome\tany\t[DISABLED]\n"}},
      {"GET_NETWORK 2 id_str", {"\"home\""}},
      {"ADD_NETWORK", {"5\n"}},
      {"SET_NETWORK 5 ssid 486f6d65", {"OK\n"}},
      {"SET_NETWORK 5 key_mgmt WPA-PSK", {"OK\n"}},
      {"SET_NETWORK 5 proto RSN", {"OK\n"}},
      {"SET_NETWORK 5 pairwise CCMP", {"OK\n"}},
      {"SET_NETWORK 5 id_str 686f6d65", {"OK\n"}},
      {"SET_NETWORK 5 psk " + wlan::derivePsk(kPassphrase, "Home"), {"OK\n"}},
      {"REMOVE_NETWORK 2", {"OK\n"}},
      {"REMOVE_NETWORK 5", {"OK\n"}},
      {"SAVE_CONFIG", {"OK\n"}},
  };
}

TEST_F(FakeService, StoresTheDerivedKeyAndReplacesTheOlderProfileLast) {
  start(table(storeTable()));
  auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
  ReasonCode reason = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(iface, 0, document.c_str(), true, &reason), kSuccess);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reason, 0u);
  auto commands = fake->commands();
  const std::string keyCommand = "SET_NETWORK 5 psk " + wlan::derivePsk(kPassphrase, "Home");
  auto key = std::find(commands.begin(), commands.end(), keyCommand);
  auto removal = std::find(commands.begin(), commands.end(), "REMOVE_NETWORK 2");
  EXPECT_TRUE(key != commands.end());
  EXPECT_TRUE(removal > key);
  EXPECT_TRUE(sent(commands, "SAVE_CONFIG"));
  EXPECT_FALSE(sent(commands, "REMOVE_NETWORK 5"));
  for (const std::string& command : commands) {
    EXPECT_TRUE(command.find(kPassphrase) == std::string::npos);
  }
}

TEST_F(FakeService, KeepsAnOlderProfileUnlessToldToReplaceIt) {
  start(table(storeTable()));
  auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
  ReasonCode reason = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(iface, 0, document.c_str(), false, &reason), kErrorBadProfile);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "\"home\""));
  EXPECT_EQ(reason, wlan::kReasonProfileExists);
  EXPECT_FALSE(sent(fake->commands(), "ADD_NETWORK"));
}

TEST_F(FakeService, RemovesAHalfMadeNetwork) {
  auto answers = storeTable();
  answers["SET_NETWORK 5 pairwise CCMP"] = {"FAIL\n"};
  start(table(answers));
  auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
  ReasonCode reason = 0;
  testing::internal::CaptureStderr();
  EXPECT_NE(service->setProfile(iface, 0, document.c_str(), true, &reason), kSuccess);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SET_NETWORK pairwise"), std::string::npos) << err;
  EXPECT_EQ(reason, wlan::kReasonStoreFailed);
  auto commands = fake->commands();
  EXPECT_TRUE(sent(commands, "REMOVE_NETWORK 5"));
  EXPECT_FALSE(sent(commands, "REMOVE_NETWORK 2"));
  EXPECT_FALSE(sent(commands, "SAVE_CONFIG"));
}

TEST_F(FakeService, SaysWhenTheProfileCannotBeSaved) {
  auto answers = storeTable();
  answers["SAVE_CONFIG"] = {"FAIL\n"};
  start(table(answers));
  auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
  ReasonCode reason = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(iface, 0, document.c_str(), true, &reason), kSuccess);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "update_config=1"));
  EXPECT_EQ(reason, 0u);
}

TEST_F(FakeService, RefusesAnInvalidProfileWithoutAskingTheSupplicant) {
  start(table(storeTable()));
  auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", "short");
  ReasonCode reason = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(iface, 0, document.c_str(), true, &reason), kErrorBadProfile);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(isOneLineNaming(err, "refused"));
  EXPECT_TRUE(err.find("short") == std::string::npos);
  EXPECT_EQ(reason, wlan::kReasonInvalidKeyMaterial);
  // Compared, never printed: a faulty service could have sent a key.
  EXPECT_TRUE(fake->commands() == std::vector<std::string>{"PING"});
}

TEST_F(FakeService, GarbageAnswersMakeEveryOperationFail) {
  start(testing_support::answeringOnlyPing("\x01\x02 not what was asked \xff\n"), 300, 300);
  testing::internal::CaptureStderr();
  testing_support::expectEveryOperationFails(*service, iface);
  testing::internal::GetCapturedStderr();
}

TEST_F(FakeService, ASupplicantThatWentAwayMakesEveryOperationFail) {
  start(table({}), 300, 300);
  fake.reset();
  testing::internal::CaptureStderr();
  testing_support::expectEveryOperationFails(*service, iface);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("wifi-client: wpa_supplicant on wlf0 stopped answering"), std::string::npos)
      << err;
}

TEST_F(FakeService, ASilentSupplicantEndsTheRequestInTime) {
  start([](const std::string& command) { return FakeReply{"PONG\n", {}, command != "PING"}; });
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->disconnect(iface), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "did not answer"));
}

}  // namespace
