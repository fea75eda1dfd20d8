// SPDX-License-Identifier: MIT
// The service against a scripted control socket: the outcomes and faults a
// real supplicant does not produce on demand (events of a radio, refusals,
// garbage, silence). Needs no privileges.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>

#include "run_program.h"
#include "service_fixture.h"
#include "tests/support/fake_supplicant.h"
#include "wlan/profile.h"
#include "wlan/shared/psk.h"
#include "wlan/wpa_supplicant/control_dir.h"
#include "wlan/wpa_supplicant/supplicant_interface.h"
#include "wlan/wpa_supplicant/wpa_service.h"

namespace {

using testing_support::FakeBss;
using testing_support::FakeReply;
using testing_support::FakeSupplicant;
using testing_support::isOneLineNaming;
using testing_support::TempDir;

const std::string kPassphrase = "fake test words";

// A scripted supplicant: PING always; LIST_NETWORKS and BSS from its
// configured networks and scan results, as the real one answers them;
// anything else from a table, and not in it "UNKNOWN COMMAND".
struct Scripted {
  std::map<std::string, FakeReply> answers;
  std::vector<std::string> networks;  // "id<TAB>ssid<TAB>bssid<TAB>flags"
  std::vector<FakeBss> scan;
};

FakeSupplicant::Script script(Scripted scripted) {
  return [scripted](const std::string& command) {
    if (command == "PING") return FakeReply{"PONG\n", {}, false};
    auto it = scripted.answers.find(command);
    if (it != scripted.answers.end()) return it->second;
    if (command.rfind("LIST_NETWORKS", 0) == 0) {
      return testing_support::listNetworks(scripted.networks, command);
    }
    if (command.rfind("BSS ", 0) == 0) return testing_support::bss(scripted.scan, command);
    return FakeReply{"UNKNOWN COMMAND\n", {}, false};
  };
}

FakeSupplicant::Script table(std::map<std::string, FakeReply> answers) {
  return script({std::move(answers), {}, {}});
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

// Another program's request "POKE" to the fake at `path`, whose scripted
// answer carries events for every monitor: attached itself after the
// service's monitor, it returns once it has received the last of them,
// which the service's monitor then has too. False when that took longer
// than a few seconds.
bool poke(const TempDir& dir, const std::string& path, const std::string& lastEvent) {
  sockaddr_un own{};
  own.sun_family = AF_UNIX;
  std::strncpy(own.sun_path, dir.file("poker").c_str(), sizeof own.sun_path - 1);
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::strncpy(to.sun_path, path.c_str(), sizeof to.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool heard = false;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0) {
    auto send = [&](const char* text) {
      sendto(fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    send("ATTACH");
    send("POKE");
    char buffer[512];
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 5000) <= 0) break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0 && std::string(buffer, n) == lastEvent) {
        heard = true;
        break;
      }
    }
    send("DETACH");
  }
  if (fd >= 0) close(fd);
  unlink(own.sun_path);
  return heard;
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
  // Named escaped: a line feed in the directory's name stays within the line.
  TempDir parent;
  const std::string odd = parent.file("ctrl\nwifi-client: a line of its own");
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  std::unique_ptr<wlan::Service> service;
  testing::internal::CaptureStderr();
  EXPECT_EQ(testing_support::openWpaService(odd, &service), kErrorServiceNotActive);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "ctrl\\x0awifi-client"));
}

// A socket that takes the connection has a live supplicant behind it (a
// stale one refuses it, above): the open asks nothing. Whatever answers
// garbage there fails its first operation, with one line.
TEST(WpaOpen, AsksNothingAndMeetsGarbageAtTheFirstOperation) {
  TempDir dir;
  FakeSupplicant fake(dir.file("wlan0"), [](const std::string&) {
    return FakeReply{"\x01garbage\xff", {}, false};
  });
  std::unique_ptr<wlan::Service> service;
  ASSERT_EQ(testing_support::openWpaService(dir.path(), &service), kSuccess);
  EXPECT_TRUE(fake.commands().empty());
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->disconnect(wlan::wpa::interfaceGuid("wlan0")), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "wlan0"));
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

  // The value is shown escaped: a line feed or a terminal's control
  // sequence in it stays within the one line.
  for (const char* bad : {"0", "-5", "10s", "99999999999", "5\n0", "\x1b[2J"}) {
    setenv("WLAN_SCAN_TIMEOUT_MS", bad, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WlanOpenHandle(2, nullptr, &version, &handle), kErrorInvalidParameter) << bad;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(isOneLineNaming(err, "WLAN_SCAN_TIMEOUT_MS"));
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
  }
  unsetenv("WLAN_SCAN_TIMEOUT_MS");
  // The age of results worth listing without a scan may be 0 (always scan).
  for (const char* bad : {"-1", "30s", "99999999999"}) {
    setenv("WLAN_SCAN_REUSE_MS", bad, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WlanOpenHandle(2, nullptr, &version, &handle), kErrorInvalidParameter) << bad;
    EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(),
                                "WLAN_SCAN_REUSE_MS=\"" + std::string(bad) +
                                    "\" is not a time in milliseconds (0 to 86400000)"));
  }
  unsetenv("WLAN_SCAN_REUSE_MS");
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

// The scan's access points, answered after a scan that was already under
// way: an SSID of odd bytes, a hidden one, an open one.
TEST_F(FakeService, WaitsForAScanUnderWayAndListsItsNetworks) {
  const std::string odd = "Caf\xc3\xa9 \"x\"\x01\\";
  start(script(
      {{{"SCAN", {"FAIL-BUSY\n", {"<3>CTRL-EVENT-SCAN-STARTED ", "<3>CTRL-EVENT-SCAN-RESULTS "}}}},
       {},
       {{0, "02:00:00:00:00:00", odd, -30, "0x0411", "[WPA2-PSK-CCMP][ESS]"},
        {4, "02:00:00:00:01:00", "", -30, "0x0401", "[ESS]"},
        {9, "02:00:00:00:02:00", "Open", -64, "0x0401", "[ESS]"}}}));
  AvailableNetworkList* list = nullptr;
  ASSERT_EQ(service->getAvailableNetworkList(iface, 0, &list), kSuccess);
  ASSERT_EQ(list->itemCount, 2u);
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

// Every access point is listed: also those after one whose information
// elements (2 KB here) would not fit in a reply with them, and those after
// the one that expires right after the reply it came in (so that 50 entries
// take more than one reply).
TEST_F(FakeService, ListsEveryAccessPointPastABigOrExpiredEntry) {
  struct State {
    std::vector<FakeBss> scan;
    bool scanned = false;
    int requests = 0;  // since the scan
  };
  auto state = std::make_shared<State>();
  for (int i = 0; i < 50; ++i) {
    char bssid[18];
    std::snprintf(bssid, sizeof bssid, "02:00:00:00:00:%02x", i);
    state->scan.push_back({i * 2, bssid, "Net" + std::to_string(i), -40 - i, "0x0411",
                           "[WPA2-PSK-CCMP][ESS]", i == 3 ? 2200u : 0u});
  }
  start([state](const std::string& command) {
    if (command == "PING") return FakeReply{"PONG\n"};
    if (command == "SCAN") {
      state->scanned = true;
      return FakeReply{"OK\n", {"<3>CTRL-EVENT-SCAN-RESULTS "}};
    }
    if (command.rfind("BSS ", 0) != 0) return FakeReply{"UNKNOWN COMMAND\n"};
    FakeReply answer = testing_support::bss(state->scan, command);
    std::size_t last = ("\n" + answer.reply).rfind("\nid=");
    if (state->scanned && ++state->requests == 1 && last != std::string::npos) {
      int id = std::stoi(answer.reply.substr(last + 3));
      std::erase_if(state->scan, [id](const FakeBss& entry) { return entry.id == id; });
    }
    return answer;
  });
  AvailableNetworkList* list = nullptr;
  ASSERT_EQ(service->getAvailableNetworkList(iface, 0, &list), kSuccess);
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < list->itemCount; ++i) {
    names.emplace_back(reinterpret_cast<char*>(list->items[i].ssid.ssid),
                       list->items[i].ssid.length);
  }
  for (int i = 0; i < 50; ++i) {
    std::string name = "Net" + std::to_string(i);
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

// Results a scan got at most WLAN_SCAN_REUSE_MS ago (30 s unless set; 0
// never), as the newest entry's age tells, are listed without a scan;
// older ones, and entries without an age, bring a scan first.
TEST_F(FakeService, ListsRecentResultsWithoutAScanOfItsOwn) {
  struct Case {
    const char* reuseMs;  // null: unset
    int newestAge;        // -1: no age= line
    bool scans;
  };
  const Case cases[] = {
      {nullptr, 2, false}, {nullptr, 30, false}, {nullptr, 31, true}, {nullptr, -1, true},
      {"0", 0, true},      {"60000", 45, false}, {"1000", 2, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reuseMs ? c.reuseMs : "unset") + ", newest " +
                 std::to_string(c.newestAge));
    if (c.reuseMs) setenv("WLAN_SCAN_REUSE_MS", c.reuseMs, 1);
    std::string name = "wlr" + std::to_string(n++);
    FakeBss newest{3, "02:00:00:00:00:03", "Home", -40, "0x0411", "[WPA2-PSK-CCMP][ESS]"};
    newest.age = c.newestAge;
    FakeBss older{1, "02:00:00:00:00:01", "Other", -60, "0x0411", "[WPA2-PSK-CCMP][ESS]"};
    older.age = c.newestAge < 0 ? -1 : c.newestAge + 100;
    fake = std::make_unique<FakeSupplicant>(
        dir.file(name),
        script({{{"SCAN", {"OK\n", {"<3>CTRL-EVENT-SCAN-RESULTS "}}}}, {}, {older, newest}}));
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service), kSuccess);
    unsetenv("WLAN_SCAN_REUSE_MS");
    AvailableNetworkList* list = nullptr;
    ASSERT_EQ(service->getAvailableNetworkList(wlan::wpa::interfaceGuid(name), 0, &list), kSuccess);
    EXPECT_EQ(list->itemCount, 2u);
    EXPECT_EQ(sent(fake->commands(), "SCAN"), c.scans);
  }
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

// Network 3 is the profile "mine", for "Home" (WPA2-PSK), which is in
// range; network 0 another of the user's, enabled.
Scripted joinTable(FakeReply onSelect) {
  return {{
              {"GET_NETWORK 0 id_str", {"FAIL\n"}},
              {"GET_NETWORK 3 id_str", {"\"mine\""}},
              {"GET_NETWORK 3 ssid", {"\"Home\""}},
              {"GET_NETWORK 3 proto", {"RSN"}},
              {"SET_NETWORK 3 scan_ssid 1", {"OK\n"}},
              {"SELECT_NETWORK 3", onSelect},
              {"DISCONNECT", {"OK\n"}},
              {"ENABLE_NETWORK all", {"OK\n"}},
              {"SAVE_CONFIG", {"OK\n"}},
          },
          {"0\tother\tany\t", "3\tmine\tany\t[DISABLED]"},
          {{7, "02:00:00:00:00:07", "Home", -50, "0x0411", "[WPA2-PSK-CCMP][ESS]"}}};
}

TEST_F(FakeService, TellsTheOutcomesOfAJoinApart) {
  struct Case {
    std::vector<std::string> events;
    ResultCode result;
    const char* explained;  // in the line on standard error; null: no line
  };
  const std::string connected =
      "<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:00 completed [id=3 id_str=mine]";
  const std::string notFound = "<3>CTRL-EVENT-NETWORK-NOT-FOUND ";
  const std::string scanStarted = "<3>CTRL-EVENT-SCAN-STARTED ";
  const std::string scanResults = "<3>CTRL-EVENT-SCAN-RESULTS ";
  const Case cases[] = {
      {{connected}, kSuccess, nullptr},
      {{"<3>CTRL-EVENT-SSID-TEMP-DISABLED id=3 ssid=\"Home\" auth_failures=1 duration=10 "
        "reason=WRONG_KEY"},
       kErrorInvalidPassword,
       "probably wrong"},
      {{"<3>CTRL-EVENT-SSID-TEMP-DISABLED id=3 ssid=\"Home\" auth_failures=1 duration=10 "
        "reason=CONN_FAILED"},
       kErrorConnectionRefused,
       "CONN_FAILED"},
      // Not found by a scan begun after the selection.
      {{scanStarted, scanResults, notFound}, kErrorNetworkUnreachable, "not found"},
      // Not found in the results the supplicant had (it says so while
      // selecting), then found by its fresh scan.
      {{notFound, scanStarted, scanResults, connected}, kSuccess, nullptr},
      {{notFound}, kErrorTimeout, "WLAN_CONNECT_TIMEOUT_MS"},
      {{"<3>CTRL-EVENT-ASSOC-REJECT bssid=02:00:00:00:00:00 status_code=17"},
       kErrorConnectionRefused,
       "status 17"},
      {{"<3>CTRL-EVENT-AUTH-REJECT 02:00:00:00:00:00 auth_type=0 auth_transaction=2 "
        "status_code=1"},
       kErrorConnectionRefused,
       "status 1"},
      // Another network's success is not this one's.
      {{"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:00 completed [id=0 id_str=]"},
       kErrorTimeout,
       "WLAN_CONNECT_TIMEOUT_MS"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    std::string name = "wlj" + std::to_string(n++);
    fake = std::make_unique<FakeSupplicant>(dir.file(name), script(joinTable({"OK\n", c.events})));
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service, 0, 300), kSuccess);
    std::u16string mine = u"mine";
    auto parameters = testing_support::profileConnection(mine, kConnectionFlagHiddenNetwork);
    testing::internal::CaptureStderr();
    EXPECT_EQ(service->connect(wlan::wpa::interfaceGuid(name), parameters), c.result);
    service.reset();  // the tidying after a success is read when the service closes
    std::string err = testing::internal::GetCapturedStderr();
    if (c.explained == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(isOneLineNaming(err, c.explained));
    }
    auto commands = fake->commands();
    // A failure leaves the interface disconnected; either way the other
    // network is enabled again, and only a success is saved.
    EXPECT_EQ(sent(commands, "DISCONNECT"), c.result != kSuccess);
    EXPECT_TRUE(sent(commands, "ENABLE_NETWORK all"));
    EXPECT_EQ(sent(commands, "SAVE_CONFIG"), c.result == kSuccess);
  }
}

// After a success the connection is reported before anything else goes to
// the supplicant: re-enabling the others is sent once the join has
// returned, the save once the interface has been idle a while or when it
// closes, and their answers are read at the next request or the close,
// where a refusal gets its line (and, since the others were then not given
// back, the save is dropped with one). The monitor stays attached until
// the close.
TEST_F(FakeService, TellsASuccessBeforeTheTidyingIsAnswered) {
  Scripted scripted = joinTable({"OK\n",
                                 {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 "
                                  "completed [id=3 id_str=mine]"}});
  scripted.answers["ENABLE_NETWORK all"] = {"FAIL\n"};
  start(script(scripted));
  std::u16string mine = u"mine";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(mine)), kSuccess);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->disconnect(iface), kSuccess);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "refused ENABLE_NETWORK"));
  auto commands = fake->commands();
  auto select = std::find(commands.begin(), commands.end(), "SELECT_NETWORK 3");
  ASSERT_NE(select, commands.end());
  std::vector<std::string> after(select + 1, commands.end());
  std::erase(after, "STATUS");
  EXPECT_EQ(after, (std::vector<std::string>{"ENABLE_NETWORK all", "DISCONNECT"}));
  testing::internal::CaptureStderr();
  service.reset();
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "not saved"));
  ASSERT_TRUE(fake->awaitCommand("DETACH", 5000));  // posted as the service closes
  commands = fake->commands();
  after.assign(std::find(commands.begin(), commands.end(), "DISCONNECT") + 1, commands.end());
  // The others were not given back: no save, and one line that says so.
  EXPECT_EQ(after, (std::vector<std::string>{"DETACH"}));
}

// Restarted after a join, before the tidying's answers were read: nobody
// answers them, and the next operation goes on with the new supplicant.
// Whether the networks were given back is not known (a supplicant that
// reopens its socket loses what was queued in it), so nothing is saved in
// this session, with one line that says so.
TEST_F(FakeService, GoesOnWhenRestartedBeforeTheTidyingIsAnswered) {
  Scripted scripted = joinTable({"OK\n",
                                 {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 "
                                  "completed [id=3 id_str=mine]"}});
  scripted.answers["ENABLE_NETWORK all"] = FakeReply::none();
  start(script(scripted));
  std::u16string mine = u"mine";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(mine)), kSuccess);
  fake.reset();
  fake = std::make_unique<FakeSupplicant>(dir.file("wlf0"), script(joinTable({"OK\n"})));
  ASSERT_TRUE(fake->ready());
  EXPECT_EQ(service->disconnect(iface), kSuccess);
  service.reset();
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "not saved"));
  auto commands = fake->commands();
  EXPECT_EQ(commands, (std::vector<std::string>{"DISCONNECT"}));
}

// After a failed join the supplicant does not answer ENABLE_NETWORK all in
// time (it may carry it out late): the network disabled before is
// disabled again all the same, and since whether the others came back is
// not known, no save follows in this session (the next join's neither),
// with the one line that says so.
TEST_F(FakeService, AGivingBackNotAnsweredInTimeBarsTheSessionsSaves) {
  Scripted scripted =
      joinTable({"OK\n", {"<3>CTRL-EVENT-SCAN-STARTED ", "<3>CTRL-EVENT-NETWORK-NOT-FOUND "}});
  scripted.networks = {"0\tother\tany\t", "1\toff\tany\t[DISABLED]", "3\tmine\tany\t[DISABLED]"};
  scripted.answers["GET_NETWORK 1 id_str"] = {"FAIL\n"};
  scripted.answers["DISABLE_NETWORK 1"] = {"OK\n"};
  auto base = script(scripted);
  auto joins = std::make_shared<int>(0);
  start(
      [base, joins](const std::string& command) {
        if (command == "SELECT_NETWORK 3" && ++*joins == 2) {
          return FakeReply{"OK\n",
                           {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 completed "
                            "[id=3 id_str=mine]"}};
        }
        if (command == "ENABLE_NETWORK all" && *joins == 1) return FakeReply::none();
        return base(command);
      },
      0, 2000);
  std::u16string mine = u"mine";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(mine)),
            kErrorNetworkUnreachable);
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(mine)), kSuccess);
  service.reset();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not saved"), std::string::npos) << err;
  auto commands = fake->commands();
  auto enabling = std::find(commands.begin(), commands.end(), "ENABLE_NETWORK all");
  ASSERT_NE(enabling, commands.end());
  // In the failed join's tidying, before the second join.
  auto again = std::find(enabling, commands.end(), "SELECT_NETWORK 3");
  EXPECT_NE(std::find(enabling, again, "DISABLE_NETWORK 1"), again);
  EXPECT_FALSE(sent(commands, "SAVE_CONFIG"));
}

// The supplicant dies while the id_strs are read ahead, without answering
// the last request, and a successor serves the path: the store that comes
// then does not wait for the dead one's request bound, held by the reading
// ahead, but goes to the successor at once (a request's bound, 10 s, is
// twice what the successor is given to hear from it).
TEST_F(FakeService, AStoreDoesNotWaitForTheReadingAheadOnADeadSupplicant) {
  Scripted scripted{{{"SCAN", {"OK\n", {"<3>CTRL-EVENT-SCAN-RESULTS "}}},
                     {"GET_NETWORK 0 id_str", {"FAIL\n"}},
                     {"GET_NETWORK 1 id_str", {"FAIL\n"}},
                     {"GET_NETWORK 2 id_str", {"FAIL\n"}}},
                    {"0\ta\tany\t", "1\tb\tany\t", "2\tc\tany\t"},
                    {}};
  auto base = script(scripted);
  auto successor = std::make_shared<std::unique_ptr<FakeSupplicant>>();
  auto respawned = std::make_shared<std::promise<void>>();
  const std::string path = dir.file("wlf0");
  start([base, successor, respawned, path](const std::string& command) {
    if (command != "GET_NETWORK 1 id_str") return base(command);
    ::unlink(path.c_str());
    *successor = std::make_unique<FakeSupplicant>(path, base);
    respawned->set_value();
    FakeReply none = FakeReply::none();
    none.dieAfter = true;
    return none;
  });
  AvailableNetworkList* list = nullptr;
  ASSERT_EQ(service->getAvailableNetworkList(iface, 0, &list), kSuccess);
  ASSERT_EQ(respawned->get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  testing::internal::CaptureStderr();
  auto store = std::async(std::launch::async, [&] {
    auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
    ReasonCode reason = 0;
    return service->setProfile(iface, 0, document.c_str(), true, &reason);
  });
  EXPECT_TRUE((*successor)->awaitCommand("LIST_NETWORKS", 5000));
  store.get();
  service.reset();
  testing::internal::GetCapturedStderr();
}

TEST_F(FakeService, JoinsOnlyAStoredProfile) {
  start(script(joinTable({"OK\n"})));
  std::u16string other = u"other";
  auto parameters = testing_support::profileConnection(other);
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, parameters), kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "\"other\""));
  EXPECT_FALSE(sent(fake->commands(), "SELECT_NETWORK 0"));
}

// 60 networks with long SSIDs: the list takes several replies, and the
// profile and many of the user's networks come after the first one's end.
// The store reads it; the join of the profile it makes (network 60) goes by
// what the store read.
TEST_F(FakeService, FindsItsProfileAndEnablesEveryNetworkPastTheListsCut) {
  Scripted scripted = joinTable({"OK\n",
                                 {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 "
                                  "completed [id=59 id_str=mine]"}});
  std::string longSsid;
  for (int i = 0; i < 32; ++i) longSsid += "\\xff";
  // The profile becomes network 59.
  for (const char* field : {"id_str", "ssid", "proto"}) {
    auto node = scripted.answers.extract(std::string("GET_NETWORK 3 ") + field);
    scripted.answers["GET_NETWORK 59 " + std::string(field)] = node.mapped();
  }
  scripted.networks.clear();
  std::vector<int> disabledBefore;
  for (int i = 0; i < 59; ++i) {
    bool disabled = i % 10 == 9;
    scripted.networks.push_back(std::to_string(i) + "\t" + longSsid + "\tany\t" +
                                (disabled ? "[DISABLED]" : ""));
    scripted.answers["GET_NETWORK " + std::to_string(i) + " id_str"] = {"FAIL\n"};
    if (disabled) scripted.answers["DISABLE_NETWORK " + std::to_string(i)] = {"OK\n"};
    if (disabled) disabledBefore.push_back(i);
  }
  scripted.networks.push_back("59\tHome\tany\t[DISABLED]");
  scripted.answers["SELECT_NETWORK 60"] = {
      "OK\n",
      {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 completed [id=60 id_str=mine]"}};
  scripted.answers["ADD_NETWORK"] = {"60\n"};
  scripted.answers["REMOVE_NETWORK 59"] = {"OK\n"};
  auto base = script(scripted);
  start([base](const std::string& command) {
    return command.rfind("SET_NETWORK 60 ", 0) == 0 ? FakeReply{"OK\n"} : base(command);
  });

  // Replacing the profile finds the older one.
  auto document = testing_support::profileDocument("mine", "Home", "WPA2PSK", kPassphrase);
  ReasonCode reason = 1;
  ASSERT_EQ(service->setProfile(iface, 0, document.c_str(), true, &reason), kSuccess);
  EXPECT_TRUE(sent(fake->commands(), "REMOVE_NETWORK 59"));

  std::u16string mine = u"mine";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(mine)), kSuccess);
  service.reset();  // the tidying after a success is read when the service closes
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto commands = fake->commands();
  // All enabled at once, and those disabled before disabled again.
  auto select = std::find(commands.begin(), commands.end(), "SELECT_NETWORK 60");
  ASSERT_NE(select, commands.end());
  std::vector<std::string> expected = {"ENABLE_NETWORK all"};
  for (int id : disabledBefore) expected.push_back("DISABLE_NETWORK " + std::to_string(id));
  expected.push_back("SAVE_CONFIG");
  std::vector<std::string> after(select + 1, commands.end());
  std::erase(after, "DETACH");
  EXPECT_EQ(after, expected);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "SAVE_CONFIG"), 1);
}

// The access points of the profile's SSID all offer something else: the
// service says what, returns the simulated service's code for a mismatch,
// and changes nothing. When they offer the profile's security, it joins.
TEST_F(FakeService, TellsASecurityMismatchAsOne) {
  struct Case {
    const char* proto;
    const char* flags;
    ResultCode result;
    const char* explained;  // null: no line
  };
  const Case cases[] = {
      {"WPA", "[WPA2-PSK-CCMP][ESS]", kErrorBadProfile,
       "\"Home\" of profile \"mine\" on wlm0 offers WPA2-PSK (CCMP), the profile asks for "
       "WPA-PSK with AES"},
      {"WPA", "[WPA-PSK-TKIP][WPA2-PSK-CCMP][ESS]", kErrorBadProfile,
       "offers WPA-PSK (TKIP), WPA2-PSK (CCMP), the profile asks for WPA-PSK with AES"},
      {"RSN", "[WPA2-SAE-CCMP][ESS]", kErrorBadProfile,
       "offers WPA2-SAE (CCMP), the profile asks for WPA2-PSK with AES"},
      {"RSN", "[WPA2-PSK-SHA256-CCMP][ESS]", kErrorBadProfile, "offers WPA2-PSK-SHA256 (CCMP)"},
      {"RSN", "[ESS]", kErrorBadProfile, "offers no security (open)"},
      {"RSN", "[WEP][ESS]", kErrorBadProfile, "offers WEP"},
      {"RSN", "[WPA2-PSK+PSK-SHA256-CCMP-preauth][ESS]", kSuccess, nullptr},
      {"RSN", "[WPA2-PSK-CCMP-256+CCMP][ESS]", kSuccess, nullptr},
      {"WPA", "[WPA-PSK-CCMP+TKIP][WPA2-PSK-CCMP][ESS]", kSuccess, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Scripted scripted = joinTable({"OK\n",
                                   {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 "
                                    "completed [id=3 id_str=mine]"}});
    scripted.answers["GET_NETWORK 3 proto"] = {c.proto};
    scripted.scan[0].flags = c.flags;
    std::string name = n++ == 0 ? "wlm0" : "wlm" + std::to_string(n);
    fake = std::make_unique<FakeSupplicant>(dir.file(name), script(scripted));
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service, 0, 2000), kSuccess);
    std::u16string mine = u"mine";
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        service->connect(wlan::wpa::interfaceGuid(name), testing_support::profileConnection(mine)),
        c.result);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.explained == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_TRUE(isOneLineNaming(err, c.explained));
    }
    EXPECT_EQ(sent(fake->commands(), "SELECT_NETWORK 3"), c.result == kSuccess);
    service.reset();  // its save, while this supplicant is there
  }
}

// Not in the results before the join, the network is looked for by the
// supplicant itself; when it then finds it with another security, that is
// told as a mismatch too, after the attempt has been undone.
TEST_F(FakeService, TellsAMismatchFoundByTheSupplicantsOwnLook) {
  auto scan = std::make_shared<std::vector<FakeBss>>();
  Scripted scripted =
      joinTable({"OK\n", {"<3>CTRL-EVENT-SCAN-STARTED ", "<3>CTRL-EVENT-NETWORK-NOT-FOUND "}});
  scripted.answers["GET_NETWORK 3 proto"] = {"WPA"};
  FakeBss wpa2Only = scripted.scan[0];
  auto base = script(scripted);
  start(
      [base, scan, wpa2Only](const std::string& command) {
        if (command.rfind("BSS ", 0) == 0) return testing_support::bss(*scan, command);
        if (command == "SELECT_NETWORK 3") scan->push_back(wpa2Only);
        return base(command);
      },
      0, 2000);
  std::u16string mine = u"mine";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(mine)), kErrorBadProfile);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(),
                              "offers WPA2-PSK (CCMP), the profile asks for WPA-PSK with AES"));
  auto commands = fake->commands();
  EXPECT_TRUE(sent(commands, "DISCONNECT"));
  EXPECT_TRUE(sent(commands, "ENABLE_NETWORK all"));
  EXPECT_FALSE(sent(commands, "SAVE_CONFIG"));
}

// The supplicant expires its scan results after a few idle minutes: when
// the SSID is not in them, one scan, and a second look.
TEST_F(FakeService, ScansOnceMoreForANetworkNotInTheResults) {
  auto scan = std::make_shared<std::vector<FakeBss>>();
  start([scan](const std::string& command) {
    if (command == "PING") return FakeReply{"PONG\n"};
    if (command == "SCAN") {
      *scan = {{2, "02:00:00:00:00:02", "Home", -50, "0x0411", "[WPA2-PSK-CCMP][ESS]"}};
      return FakeReply{"OK\n", {"<3>CTRL-EVENT-SCAN-RESULTS "}};
    }
    if (command.rfind("BSS ", 0) == 0) return testing_support::bss(*scan, command);
    return FakeReply{"UNKNOWN COMMAND\n"};
  });
  auto scans = [&] {
    auto commands = fake->commands();
    return std::count(commands.begin(), commands.end(), "SCAN");
  };
  BssList* bss = nullptr;
  SsidRecord home{4, {'H', 'o', 'm', 'e'}};
  ASSERT_EQ(service->getNetworkBssList(iface, home, kBssTypeInfrastructure, true, &bss), kSuccess);
  ASSERT_EQ(bss->itemCount, 1u);
  EXPECT_EQ(bss->entries[0].bssid[5], 2);
  EXPECT_EQ(scans(), 1);
  // In the results: no scan.
  ASSERT_EQ(service->getNetworkBssList(iface, home, kBssTypeInfrastructure, true, &bss), kSuccess);
  EXPECT_EQ(scans(), 1);
  // Not there even after the scan: not found, after one scan only.
  SsidRecord gone{4, {'G', 'o', 'n', 'e'}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->getNetworkBssList(iface, gone, kBssTypeInfrastructure, true, &bss),
            kErrorNotFound);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "Gone"));
  EXPECT_EQ(scans(), 2);
}

// A join that ends without an outcome still leaves the interface
// disconnected and the other networks enabled; one whose supplicant dies
// meanwhile is noticed within a second or so, without a request: the wait
// looks at the socket's path, which a killed supplicant leaves nobody bound
// to. Neither is saved, and the wait sends nothing but the join itself.
TEST_F(FakeService, TidiesUpAJoinThatEndsWithoutAnOutcome) {
  struct Case {
    const char* what;
    bool dies;
    ResultCode result;
  };
  const Case cases[] = {
      {"no event within the bound", false, kErrorTimeout},
      {"killed during the wait", true, kErrorGenFailure},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto base = script(joinTable({"OK\n"}));
    std::string name = "wlh" + std::to_string(n++);
    fake = std::make_unique<FakeSupplicant>(dir.file(name), [base, c](const std::string& command) {
      FakeReply answer = base(command);
      answer.dieAfter = c.dies && command == "STATUS";
      return answer;
    });
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service, 0, 2500), kSuccess);
    std::u16string mine = u"mine";
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        service->connect(wlan::wpa::interfaceGuid(name), testing_support::profileConnection(mine)),
        c.result);
    service.reset();
    EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), name));
    auto commands = fake->commands();
    auto status = std::find(commands.begin(), commands.end(), "STATUS");
    ASSERT_NE(status, commands.end());
    if (c.dies) {
      EXPECT_EQ(status + 1, commands.end());
    } else {
      EXPECT_NE(std::find(status, commands.end(), "DISCONNECT"), commands.end());
      EXPECT_TRUE(sent(commands, "ENABLE_NETWORK all"));
    }
    EXPECT_FALSE(sent(commands, "PING"));
    EXPECT_FALSE(sent(commands, "SAVE_CONFIG"));
  }
}

// A supplicant restarted between two operations (an upgrade, systemctl
// restart) serves the same socket path: the service connects again and
// goes on.
TEST_F(FakeService, GoesOnWithARestartedSupplicant) {
  start(table({{"DISCONNECT", {"OK\n"}}}));
  fake.reset();
  fake = std::make_unique<FakeSupplicant>(dir.file("wlf0"), table({{"DISCONNECT", {"OK\n"}}}));
  ASSERT_TRUE(fake->ready());
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->disconnect(iface), kSuccess);
  EXPECT_EQ(service->disconnect(iface), kSuccess);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  auto commands = fake->commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "DISCONNECT"), 2);
}

// Restarted while a join waits for its outcome, the supplicant's events go
// nowhere: the join fails at the next heartbeat. The failed join's tidying
// (the old supplicant's network ids) is not for the new supplicant, which
// gets nothing of it, nor anything left for later.
TEST_F(FakeService, AJoinThatTheSupplicantRestartsUnderFails) {
  auto successor = std::make_shared<std::unique_ptr<FakeSupplicant>>();
  const std::string path = dir.file("wlf0");
  auto base = script(joinTable({"OK\n"}));
  start(
      [base, successor, path](const std::string& command) {
        FakeReply answer = base(command);
        if (command == "STATUS") {
          // The new supplicant binds the path while the old one still answers.
          ::unlink(path.c_str());
          *successor = std::make_unique<FakeSupplicant>(path, base);
          answer.dieAfter = true;
        }
        return answer;
      },
      0, 5000);
  std::u16string mine = u"mine";
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(mine)), kErrorGenFailure);
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "restarted"));
  ASSERT_NE(*successor, nullptr);
  service.reset();
  EXPECT_EQ((*successor)->commands(), std::vector<std::string>{});
}

// Builds on network 5; network 2 is an older profile "home".
Scripted storeTable() {
  return {{
              {"GET_NETWORK 2 id_str", {"\"home\""}},
              {"ADD_NETWORK", {"5\n"}},
              {"SET_NETWORK 5 ssid 486f6d65", {"OK\n"}},
              {"SET_NETWORK 5 key_mgmt WPA-PSK", {"OK\n"}},
              {"SET_NETWORK 5 proto RSN", {"OK\n"}},
              {"SET_NETWORK 5 pairwise CCMP", {"OK\n"}},
              {"SET_NETWORK 5 ieee80211w 1", {"OK\n"}},
              {"SET_NETWORK 5 id_str 686f6d65", {"OK\n"}},
              {"SET_NETWORK 5 psk " + wlan::derivePsk(kPassphrase, "Home"), {"OK\n"}},
              {"REMOVE_NETWORK 2", {"OK\n"}},
              {"REMOVE_NETWORK 5", {"OK\n"}},
              {"SAVE_CONFIG", {"OK\n"}},
          },
          {"2\tHome\tany\t[DISABLED]"},
          {}};
}

// Restarted between two requests of one operation, the supplicant's
// successor numbers its networks its own way: the operation's next request
// (which names the old supplicant's network) is not sent to it, and the
// operation fails with a line that says why. Network 3 of the join, network
// 5 of the store, may be another network of the successor's.
TEST_F(FakeService, AnOperationWhoseSupplicantIsReplacedMidwayFails) {
  struct Case {
    const char* what;
    Scripted scripted;
    std::string replacedAfter;  // the old supplicant's last answer
    bool joins;
    // The old one lives on, silent, rather than ending at once: the request
    // after its last answer is lost with it, unanswered (as when it dies
    // just after that request was sent), and the line says why all the same.
    bool oldFallsSilent = false;
  };
  const Case cases[] = {
      {"join", joinTable({"OK\n"}), "GET_NETWORK 3 id_str", true},
      {"store", storeTable(), "ADD_NETWORK", false},
      {"join, the old one silent", joinTable({"OK\n"}), "GET_NETWORK 3 id_str", true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto successor = std::make_shared<std::unique_ptr<FakeSupplicant>>();
    const std::string name = "wlm" + std::to_string(n++);
    const std::string path = dir.file(name);
    auto base = script(c.scripted);
    fake = std::make_unique<FakeSupplicant>(
        path, [base, successor, path, c](const std::string& command) {
          if (*successor != nullptr) return FakeReply::none();
          FakeReply answer = base(command);
          if (command == c.replacedAfter) {
            ::unlink(path.c_str());
            *successor = std::make_unique<FakeSupplicant>(path, base);
            answer.dieAfter = !c.oldFallsSilent;
          }
          return answer;
        });
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service, 0, 2000), kSuccess);
    const Guid guid = wlan::wpa::interfaceGuid(name);
    testing::internal::CaptureStderr();
    if (c.joins) {
      std::u16string mine = u"mine";
      EXPECT_EQ(service->connect(guid, testing_support::profileConnection(mine)), kErrorGenFailure);
    } else {
      auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
      ReasonCode reason = 0;
      EXPECT_EQ(service->setProfile(guid, 0, document.c_str(), true, &reason), kErrorGenFailure);
    }
    service.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("was restarted"), std::string::npos) << err;
    ASSERT_NE(*successor, nullptr);
    EXPECT_EQ((*successor)->commands(), std::vector<std::string>{});
  }
}

TEST_F(FakeService, StoresTheDerivedKeyAndReplacesTheOlderProfileLast) {
  start(script(storeTable()));
  auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
  ReasonCode reason = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(iface, 0, document.c_str(), true, &reason), kSuccess);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(reason, 0u);
  // Saved by itself once the interface has been idle a while (no join came).
  EXPECT_TRUE(fake->awaitCommand("SAVE_CONFIG", 10 * wlan::wpa::kSaveDelayMs));
  auto commands = fake->commands();
  const std::string keyCommand = "SET_NETWORK 5 psk " + wlan::derivePsk(kPassphrase, "Home");
  auto key = std::find(commands.begin(), commands.end(), keyCommand);
  auto removal = std::find(commands.begin(), commands.end(), "REMOVE_NETWORK 2");
  EXPECT_TRUE(key != commands.end());
  EXPECT_TRUE(removal > key);
  EXPECT_TRUE(sent(commands, "SAVE_CONFIG"));
  EXPECT_FALSE(sent(commands, "REMOVE_NETWORK 5"));
  // Management-frame protection when offered, so that access points that
  // require it can be joined.
  EXPECT_TRUE(sent(commands, "SET_NETWORK 5 ieee80211w 1"));
  for (const std::string& command : commands) {
    EXPECT_TRUE(command.find(kPassphrase) == std::string::npos);
  }
}

// The profile just stored is joined without a search (no GET_NETWORK) and
// without a second look at the list or the scan results the caller has
// just had; one save writes the store and the join. Once nothing was just
// stored, the search is back.
TEST_F(FakeService, JoinsTheProfileJustStoredWithoutASearch) {
  Scripted scripted = storeTable();
  scripted.networks = {"2\tHome\tany\t[DISABLED]", "5\tHome\tany\t[DISABLED]"};
  scripted.scan = {{7, "02:00:00:00:00:07", "Home", -50, "0x0411", "[WPA2-PSK-CCMP][ESS]"}};
  scripted.answers["SELECT_NETWORK 5"] = {
      "OK\n",
      {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 completed [id=5 id_str=home]"}};
  scripted.answers["GET_NETWORK 5 id_str"] = {"\"home\""};
  scripted.answers["GET_NETWORK 5 ssid"] = {"\"Home\""};
  scripted.answers["GET_NETWORK 5 proto"] = {"RSN"};
  start(script(scripted));
  auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
  ReasonCode reason = 1;
  ASSERT_EQ(service->setProfile(iface, 0, document.c_str(), true, &reason), kSuccess);
  BssList* bss = nullptr;
  SsidRecord ssid{4, {'H', 'o', 'm', 'e'}};
  ASSERT_EQ(service->getNetworkBssList(iface, ssid, kBssTypeInfrastructure, true, &bss), kSuccess);
  std::u16string home = u"home";
  std::size_t before = fake->commands().size();
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(home)), kSuccess);
  auto commands = fake->commands();
  std::vector<std::string> joining(commands.begin() + before, commands.end());
  for (const char* asked : {"LIST_NETWORKS", "GET_NETWORK", "BSS", "STATUS"}) {
    for (const std::string& command : joining) EXPECT_NE(command.rfind(asked, 0), 0u) << command;
  }
  EXPECT_TRUE(sent(joining, "SELECT_NETWORK 5"));
  ASSERT_TRUE(fake->awaitCommand("SAVE_CONFIG", 10 * wlan::wpa::kSaveDelayMs));
  commands = fake->commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "SAVE_CONFIG"), 1);

  // A second join of it searches: nothing was just stored (and this script
  // still lists the older profile too, whatever comes of that).
  before = commands.size();
  testing::internal::CaptureStderr();
  service->connect(iface, testing_support::profileConnection(home));
  testing::internal::GetCapturedStderr();
  commands = fake->commands();
  EXPECT_TRUE(sent({commands.begin() + before, commands.end()}, "GET_NETWORK 5 id_str"));
}

// One monitor for the whole session, read between operations too: events
// that come while the caller does something else never pile up in it (the
// supplicant would drop it). While it has heard nothing that could change
// the scan results, the results read last serve the access-point lookup and
// the join's check; an access point added brings a new read.
TEST_F(FakeService, KeepsOneMonitorAndKnowsWhenTheScanResultsChanged) {
  auto scan = std::make_shared<std::vector<FakeBss>>(std::vector<FakeBss>{
      {7, "02:00:00:00:00:07", "Home", -50, "0x0411", "[WPA2-PSK-CCMP][ESS]"}});
  auto events = std::make_shared<std::vector<std::string>>();
  Scripted scripted = joinTable({"OK\n",
                                 {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 "
                                  "completed [id=3 id_str=mine]"}});
  scripted.answers["SCAN"] = {"OK\n", {"<3>CTRL-EVENT-SCAN-RESULTS "}};
  auto base = script(scripted);
  start([base, scan, events](const std::string& command) {
    if (command == "POKE") return FakeReply{"OK\n", *events};
    if (command.rfind("BSS ", 0) == 0) return testing_support::bss(*scan, command);
    return base(command);
  });
  auto count = [&](const std::string& prefix) {
    auto commands = fake->commands();
    return std::count_if(commands.begin(), commands.end(),
                         [&](const std::string& command) { return command.rfind(prefix, 0) == 0; });
  };
  AvailableNetworkList* list = nullptr;
  ASSERT_EQ(service->getAvailableNetworkList(iface, 0, &list), kSuccess);  // no age: a scan
  ASSERT_EQ(count("BSS "), 2);
  BssList* bss = nullptr;
  SsidRecord home{4, {'H', 'o', 'm', 'e'}};
  SsidRecord cafe{4, {'C', 'a', 'f', 'e'}};

  // A flood of events of the configuration while idle: read, and no change.
  *events = std::vector<std::string>(1000, "<3>CTRL-EVENT-NETWORK-ADDED 9");
  events->push_back("<3>CTRL-EVENT-NETWORK-REMOVED 9");
  ASSERT_TRUE(poke(dir, dir.file("wlf0"), events->back()));
  ASSERT_EQ(service->getNetworkBssList(iface, home, kBssTypeInfrastructure, true, &bss), kSuccess);
  EXPECT_EQ(count("BSS "), 2);

  // An access point added: read again, and found.
  scan->push_back({8, "02:00:00:00:00:08", "Cafe", -60, "0x0411", "[WPA2-PSK-CCMP][ESS]"});
  *events = {"<3>CTRL-EVENT-BSS-ADDED 8 02:00:00:00:00:08"};
  ASSERT_TRUE(poke(dir, dir.file("wlf0"), events->back()));
  ASSERT_EQ(service->getNetworkBssList(iface, cafe, kBssTypeInfrastructure, true, &bss), kSuccess);
  EXPECT_EQ(count("BSS "), 3);

  std::u16string mine = u"mine";
  EXPECT_EQ(service->connect(iface, testing_support::profileConnection(mine)), kSuccess);
  EXPECT_EQ(count("BSS "), 3);
  const int pokes = 2;  // each attached and detached itself
  EXPECT_EQ(count("ATTACH"), 1 + pokes);
  EXPECT_EQ(count("DETACH"), pokes);
  service.reset();
  EXPECT_TRUE(fake->awaitCommand("DETACH", 5000, 1 + pokes));  // posted as the service closes
}

// Storing a profile and joining it save once, after the join's tidying,
// whatever its outcome; after a failure the new network is saved disabled,
// as the store made it. When the supplicant refuses to enable the others
// again, nothing is saved: they would be saved disabled.
TEST_F(FakeService, SavesOnceForAStoreAndTheJoinAfterIt) {
  struct Case {
    const char* what;
    const char* event;
    const char* enabling;  // the answer to ENABLE_NETWORK all
    ResultCode result;
    int saves;
  };
  const Case cases[] = {
      {"joined",
       "<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 completed [id=5 id_str=home]",
       "OK\n", kSuccess, 1},
      {"wrong key",
       "<3>CTRL-EVENT-SSID-TEMP-DISABLED id=5 ssid=\"Home\" auth_failures=1 duration=10 "
       "reason=WRONG_KEY",
       "OK\n", kErrorInvalidPassword, 1},
      {"re-enabling refused",
       "<3>CTRL-EVENT-SSID-TEMP-DISABLED id=5 ssid=\"Home\" auth_failures=1 duration=10 "
       "reason=WRONG_KEY",
       "FAIL\n", kErrorInvalidPassword, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scripted scripted = storeTable();
    scripted.networks = {"0\tother\tany\t", "2\tHome\tany\t[DISABLED]"};
    scripted.answers["GET_NETWORK 0 id_str"] = {"FAIL\n"};
    scripted.answers["SELECT_NETWORK 5"] = {"OK\n", {c.event}};
    scripted.answers["ENABLE_NETWORK all"] = {c.enabling};
    scripted.answers["DISCONNECT"] = {"OK\n"};
    scripted.answers["DISABLE_NETWORK 5"] = {"OK\n"};
    std::string name = "wls" + std::to_string(n++);
    fake = std::make_unique<FakeSupplicant>(dir.file(name), script(scripted));
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service), kSuccess);
    const Guid guid = wlan::wpa::interfaceGuid(name);
    auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
    ReasonCode reason = 1;
    ASSERT_EQ(service->setProfile(guid, 0, document.c_str(), true, &reason), kSuccess);
    std::u16string home = u"home";
    testing::internal::CaptureStderr();
    EXPECT_EQ(service->connect(guid, testing_support::profileConnection(home)), c.result);
    service.reset();
    testing::internal::GetCapturedStderr();
    auto commands = fake->commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "SAVE_CONFIG"), c.saves);
    if (c.saves == 1) {
      auto save = std::find(commands.begin(), commands.end(), "SAVE_CONFIG");
      EXPECT_TRUE(std::find(save, commands.end(), "ENABLE_NETWORK all") == commands.end());
      EXPECT_TRUE(std::find(save, commands.end(), "DISCONNECT") == commands.end());
      EXPECT_EQ(std::find(commands.begin(), save, "DISABLE_NETWORK 5") != save,
                c.result != kSuccess);
    }
  }
}

// The join's hidden-network flag asks the supplicant to look for the SSID
// by name (scan_ssid), which it needs only for a network that does not
// send it: one in the scan results does.
TEST_F(FakeService, AsksForAHiddenNetworkByNameOnlyWhenItIsNotSeen) {
  struct Case {
    std::uint32_t flags;
    bool seen;
    bool asks;
  };
  const Case cases[] = {
      {kConnectionFlagHiddenNetwork, true, false},
      {kConnectionFlagHiddenNetwork, false, true},
      {0, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.seen ? ", seen" : ", not seen"));
    Scripted scripted = joinTable({"OK\n",
                                   {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:07 "
                                    "completed [id=3 id_str=mine]"}});
    if (!c.seen) scripted.scan.clear();
    std::string name = "wlk" + std::to_string(n++);
    fake = std::make_unique<FakeSupplicant>(dir.file(name), script(scripted));
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service), kSuccess);
    std::u16string mine = u"mine";
    EXPECT_EQ(service->connect(wlan::wpa::interfaceGuid(name),
                               testing_support::profileConnection(mine, c.flags)),
              kSuccess);
    EXPECT_EQ(sent(fake->commands(), "SET_NETWORK 3 scan_ssid 1"), c.asks);
    service.reset();  // its save, while this supplicant is there
  }
}

TEST_F(FakeService, KeepsAnOlderProfileUnlessToldToReplaceIt) {
  start(script(storeTable()));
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
  answers.answers["SET_NETWORK 5 pairwise CCMP"] = {"FAIL\n"};
  start(script(answers));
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
  answers.answers["SAVE_CONFIG"] = {"FAIL\n"};
  start(script(answers));
  auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
  ReasonCode reason = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(iface, 0, document.c_str(), true, &reason), kSuccess);
  EXPECT_EQ(reason, 0u);
  service.reset();  // the save's answer is read when the service closes, at the latest
  EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(), "update_config=1"));
}

TEST_F(FakeService, RefusesAnInvalidProfileWithoutAskingTheSupplicant) {
  start(script(storeTable()));
  auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", "short");
  ReasonCode reason = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(service->setProfile(iface, 0, document.c_str(), true, &reason), kErrorBadProfile);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(isOneLineNaming(err, "refused"));
  EXPECT_TRUE(err.find("short") == std::string::npos);
  EXPECT_EQ(reason, wlan::kReasonInvalidKeyMaterial);
  // Compared, never printed: a faulty service could have sent a key.
  EXPECT_TRUE(fake->commands().empty());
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

namespace {

// A supplicant's configuration behind the scripted socket, kept as the
// supplicant keeps it: each network's id, SSID, id_str and disabled state
// (2: a persistent group, which nothing here changes), and what the last
// SAVE_CONFIG wrote. The access point of every SSID is in range with
// WPA2-PSK, and selecting a network joins it.
class Configuration {
 public:
  struct Network {
    int id;
    std::string ssid;
    std::string idStr;  // empty: none
    int disabled;
  };
  explicit Configuration(std::vector<Network> networks) : networks_(std::move(networks)) {
    saved_ = networks_;
    if (!networks_.empty()) next_ = networks_.back().id + 1;
  }

  FakeSupplicant::Script script() {
    return [this](const std::string& command) { return answer(command); };
  }
  std::vector<Network> current() {
    std::lock_guard lock(mutex_);
    return networks_;
  }
  std::vector<Network> saved() {
    std::lock_guard lock(mutex_);
    return saved_;
  }
  int saves() {
    std::lock_guard lock(mutex_);
    return saves_;
  }
  // Another program's change to the configuration.
  void change(const std::function<void(std::vector<Network>&)>& how) {
    std::lock_guard lock(mutex_);
    how(networks_);
    if (!networks_.empty()) next_ = std::max(next_, networks_.back().id + 1);
  }

 private:
  static std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
  }
  Network* find(int id) {
    for (Network& network : networks_) {
      if (network.id == id) return &network;
    }
    return nullptr;
  }

  FakeReply answer(const std::string& command) {
    std::lock_guard lock(mutex_);
    std::istringstream words(command);
    std::string verb;
    words >> verb;
    std::string argument;
    std::getline(words >> std::ws, argument);
    const int id = std::atoi(argument.c_str());  // as the supplicant reads it
    Network* network = find(id);
    if (verb == "PING") return {"PONG\n"};
    if (verb == "LIST_NETWORKS") {
      std::vector<std::string> lines;
      for (const Network& n : networks_) {
        lines.push_back(std::to_string(n.id) + "\t" + n.ssid + "\tany\t" +
                        (n.disabled == 1   ? "[DISABLED]"
                         : n.disabled == 2 ? "[P2P-PERSISTENT]"
                                           : ""));
      }
      return testing_support::listNetworks(lines, command);
    }
    if (verb == "BSS") {
      std::vector<FakeBss> scan;
      // Seen a moment ago: the network list needs no scan.
      scan.push_back({0, "02:00:00:00:00:01", "Home", -40, "0x0411", "[WPA2-PSK-CCMP][ESS]", 0, 0});
      return testing_support::bss(scan, command);
    }
    if (verb == "STATUS") return {"wpa_state=DISCONNECTED\n"};
    if (verb == "DISCONNECT" || verb == "SCAN") return {"OK\n"};
    if (verb == "ADD_NETWORK") {
      networks_.push_back({next_, "", "", 1});
      return {std::to_string(next_++) + "\n"};
    }
    if (verb == "SAVE_CONFIG") {
      saved_ = networks_;
      ++saves_;
      return {"OK\n"};
    }
    if (verb == "ENABLE_NETWORK" && argument == "all") {
      for (Network& n : networks_) n.disabled = n.disabled == 2 ? 2 : 0;
      return {"OK\n"};
    }
    if (network == nullptr) return {"FAIL\n"};
    if (verb == "GET_NETWORK") {
      std::string field = argument.substr(argument.find(' ') + 1);
      if (field == "id_str")
        return network->idStr.empty() ? FakeReply{"FAIL\n"}
                                      : FakeReply{"\"" + network->idStr + "\""};
      if (field == "ssid") return {"\"" + network->ssid + "\""};
      if (field == "proto") return {"RSN"};
      return {"FAIL\n"};
    }
    if (verb == "SET_NETWORK") {
      std::istringstream rest(argument);
      std::string ignored, field, value;
      rest >> ignored >> field >> value;
      if (field == "ssid") network->ssid = fromHex(value);
      if (field == "id_str") network->idStr = fromHex(value);
      return {"OK\n"};
    }
    if (verb == "REMOVE_NETWORK") {
      std::erase_if(networks_, [&](const Network& n) { return n.id == id; });
      return {"OK\n"};
    }
    if (network->disabled == 2) return {"FAIL\n"};
    if (verb == "ENABLE_NETWORK") {  // <id> [no-connect]
      network->disabled = 0;
      return {"OK\n"};
    }
    if (verb == "DISABLE_NETWORK") {
      network->disabled = 1;
      return {"OK\n"};
    }
    if (verb == "SELECT_NETWORK") {
      for (Network& n : networks_) n.disabled = n.disabled == 2 ? 2 : (n.id == id ? 0 : 1);
      return {"OK\n",
              {"<3>CTRL-EVENT-CONNECTED - Connection to 02:00:00:00:00:01 completed [id=" +
               std::to_string(id) + " id_str=" + network->idStr + "]"}};
    }
    return {"UNKNOWN COMMAND\n"};
  }

  std::mutex mutex_;
  std::vector<Network> networks_;
  std::vector<Network> saved_;
  int next_ = 0;
  int saves_ = 0;
};

// `count` networks of the user's: three of them disabled, one a persistent
// group, the others enabled.
std::vector<Configuration::Network> usersNetworks(int count) {
  std::vector<Configuration::Network> networks;
  for (int i = 0; i < count; ++i) {
    int disabled = i == 3 || i == 17 || i == 44 ? 1 : (i == 5 ? 2 : 0);
    networks.push_back({i, "net" + std::to_string(i), "", disabled});
  }
  return networks;
}

bool sameStates(const std::vector<Configuration::Network>& a,
                const std::vector<Configuration::Network>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
           return x.id == y.id && x.ssid == y.ssid && x.disabled == y.disabled;
         });
}

}  // namespace

// Two quick store-and-join rounds and the close, on configurations of 0, 50
// and 1000 networks whose supplicant reopens its socket when a reply cannot
// be sent, because the client left too many unread: the saved configuration
// is the user's exactly as it was, with the profile added and enabled; the
// socket was never reopened;
// giving the networks back takes the same few requests however many there
// are, and finding an older profile one request a network.
TEST_F(FakeService, GivesBackEveryNetworkWithRequestsThatDoNotGrowWithThem) {
  std::vector<std::size_t> givingBack;
  for (int count : {0, 50, 1000}) {
    SCOPED_TRACE(std::to_string(count) + " networks");
    Configuration configuration(usersNetworks(count));
    std::string name = "wlg" + std::to_string(count);
    fake = std::make_unique<FakeSupplicant>(dir.file(name), configuration.script());
    ASSERT_TRUE(fake->ready());
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service, 0, 5000), kSuccess);
    const Guid guid = wlan::wpa::interfaceGuid(name);
    auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
    std::u16string home = u"home";
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
      ReasonCode reason = 1;
      ASSERT_EQ(service->setProfile(guid, 0, document.c_str(), true, &reason), kSuccess);
      ASSERT_EQ(service->connect(guid, testing_support::profileConnection(home)), kSuccess);
    }
    service.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fake->reopenings(), 0);

    auto users = usersNetworks(count);
    auto saved = configuration.saved();
    ASSERT_EQ(saved.size(), users.size() + 1);
    EXPECT_EQ(saved.back().idStr, "home");
    EXPECT_EQ(saved.back().disabled, 0);
    saved.pop_back();
    EXPECT_TRUE(sameStates(saved, users));
    EXPECT_TRUE(sameStates(configuration.current(), configuration.saved()));

    auto commands = fake->commands();
    auto select = std::find_if(commands.begin(), commands.end(), [](const std::string& c) {
      return c.rfind("SELECT_NETWORK", 0) == 0;
    });
    auto store = std::find(select, commands.end(), "LIST_NETWORKS");
    givingBack.push_back(static_cast<std::size_t>(store - select) - 1);
    auto searches = std::count_if(commands.begin(), commands.end(), [](const std::string& c) {
      return c.rfind("GET_NETWORK", 0) == 0;
    });
    EXPECT_LE(searches, 2 * (count + 1));  // two stores
  }
  // ENABLE_NETWORK all, and one DISABLE_NETWORK for each network disabled
  // before; nothing when no other network was enabled.
  EXPECT_EQ(givingBack[0], 0u);
  EXPECT_EQ(givingBack[1], 1u + 3u);
  EXPECT_EQ(givingBack[2], givingBack[1]);
}

// The id_strs are read ahead once the network list is given, while a
// person would choose and type; the store then asks only about the networks
// listed otherwise since and the ones named as the profile. What another
// program changed meanwhile is found: an older profile it added, one it made
// anew in a network's place, a network it removed. Whether the store comes
// after the reading or stops it halfway, the older profiles go, everything
// else stays, and no network still listed as it was is asked twice but the
// profile's.
TEST_F(FakeService, LooksForTheOlderProfileAheadAndFindsWhatChangedSince) {
  for (bool readFirst : {true, false}) {
    SCOPED_TRACE(readFirst ? "read in full before the store" : "the store stops the reading");
    auto networks = usersNetworks(readFirst ? 50 : 1000);
    const int older = networks.back().id + 1;
    networks.push_back({older, "Old", "home", 0});
    Configuration configuration(networks);
    std::string name = readFirst ? "wla0" : "wla1";
    fake = std::make_unique<FakeSupplicant>(dir.file(name), configuration.script());
    ASSERT_TRUE(fake->ready());
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service, 0, 5000), kSuccess);
    const Guid guid = wlan::wpa::interfaceGuid(name);
    testing::internal::CaptureStderr();
    AvailableNetworkList* list = nullptr;
    ASSERT_EQ(service->getAvailableNetworkList(guid, 0, &list), kSuccess);
    const std::string last = "GET_NETWORK " + std::to_string(older) + " id_str";
    if (readFirst) {
      ASSERT_TRUE(fake->awaitCommand(last, 5000));
    }
    configuration.change([&](std::vector<Configuration::Network>& now) {
      std::erase_if(now, [](const auto& n) { return n.id == 3; });
      for (auto& n : now) {
        if (n.id == 7) n = {7, "Made anew", "home", 0};
      }
      now.push_back({older + 1, "Added", "home", 0});
    });
    const std::size_t mark = fake->commands().size();
    auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
    ReasonCode reason = 1;
    ASSERT_EQ(service->setProfile(guid, 0, document.c_str(), true, &reason), kSuccess);
    service.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    auto commands = fake->commands();
    std::map<std::string, int> asked;
    for (const std::string& c : commands) {
      if (c.rfind("GET_NETWORK", 0) == 0) ++asked[c];
    }
    for (const auto& [command, times] : asked) {
      if (command != last && command != "GET_NETWORK 7 id_str") {
        EXPECT_EQ(times, 1) << command;
      }
    }
    if (readFirst) {
      std::vector<std::string> byTheStore;
      for (std::size_t i = mark; i < commands.size(); ++i) {
        if (commands[i].rfind("GET_NETWORK", 0) == 0) byTheStore.push_back(commands[i]);
      }
      EXPECT_EQ(byTheStore,
                (std::vector<std::string>{"GET_NETWORK 7 id_str", last,
                                          "GET_NETWORK " + std::to_string(older + 1) + " id_str"}));
    }
    auto now = configuration.current();
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now.back().idStr, "home");
    EXPECT_EQ(now.back().ssid, "Home");
    now.pop_back();
    auto users = usersNetworks(readFirst ? 50 : 1000);
    std::erase_if(users, [](const auto& n) { return n.id == 3 || n.id == 7; });
    EXPECT_TRUE(sameStates(now, users));
  }
}

// Restarted between the store and the join (an upgrade, a respawn), the
// supplicant never had the profile, whose save waited for the join: the
// join finds no profile and says why, whether the new configuration holds
// another network with the old id or none.
TEST_F(FakeService, AProfileStoredOnASupplicantSinceRestartedIsNotFound) {
  struct Case {
    const char* what;
    int successorNetworks;  // network 3, the profile's id on the first one, is another's
  };
  const Case cases[] = {{"another network with its id", 4}, {"no network with its id", 3}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "wlr" + std::to_string(n++);
    Configuration first(usersNetworks(3));
    fake = std::make_unique<FakeSupplicant>(dir.file(name), first.script());
    ASSERT_EQ(testing_support::openWpaService(dir.path(), &service, 0, 2000), kSuccess);
    const Guid guid = wlan::wpa::interfaceGuid(name);
    auto document = testing_support::profileDocument("home", "Home", "WPA2PSK", kPassphrase);
    ReasonCode reason = 1;
    ASSERT_EQ(service->setProfile(guid, 0, document.c_str(), true, &reason), kSuccess);
    ASSERT_TRUE(sent(fake->commands(), "ADD_NETWORK"));

    fake.reset();
    Configuration successor(usersNetworks(c.successorNetworks));
    fake = std::make_unique<FakeSupplicant>(dir.file(name), successor.script());
    ASSERT_TRUE(fake->ready());
    std::u16string home = u"home";
    testing::internal::CaptureStderr();
    EXPECT_EQ(service->connect(guid, testing_support::profileConnection(home)), kErrorNotFound);
    EXPECT_TRUE(isOneLineNaming(testing::internal::GetCapturedStderr(),
                                "was restarted since profile \"home\" was stored"));
    for (const std::string& command : fake->commands()) {
      EXPECT_NE(command.rfind("SELECT_NETWORK", 0), 0u) << command;
      EXPECT_NE(command.rfind("ENABLE_NETWORK", 0), 0u) << command;
    }
    service.reset();
    EXPECT_TRUE(sameStates(successor.saved(), usersNetworks(c.successorNetworks)));
  }
}
