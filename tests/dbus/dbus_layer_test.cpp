// SPDX-License-Identifier: MIT
// The D-Bus layer against a scripted service on a private bus: results for
// the failures a backend must tell apart, calls made all at once, property
// values of each type, and the signal wait's three ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_bus.h"
#include "wlan/dbus/bus.h"
#include "wlan/dbus/properties.h"
#include "wlan/dbus/signal_wait.h"

namespace {

using testing_support::Background;
using testing_support::PrivateBus;
using wlan::dbus::Bus;
using wlan::dbus::BusError;
using wlan::dbus::Deadline;
using wlan::dbus::Message;
using wlan::dbus::SignalWait;

constexpr char kName[] = "org.example.Thing";
constexpr char kPath[] = "/org/example/Thing";
constexpr char kInterface[] = "org.example.Thing";

class DbusLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
    thing_ = std::make_unique<Background>(
        std::vector<std::string>{"/usr/bin/python3", THING_SERVICE},
        std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()}});
    ASSERT_EQ(thing_->readLine(), "ready");
    BusError error;
    client_ = Bus::openSystem(&error);
    ASSERT_NE(client_, nullptr) << error.text();
  }
  void TearDown() override { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

  // Calls a method of the Thing with one optional string argument.
  BusError failureOf(const char* member, const char* argument = nullptr, int ms = 5000) {
    Message reply;
    BusError error;
    bool ok = argument != nullptr ? client_->call(Deadline::afterMs(ms), kName, kPath, kInterface,
                                                  member, &reply, &error, "s", argument)
                                  : client_->call(Deadline::afterMs(ms), kName, kPath, kInterface,
                                                  member, &reply, &error);
    EXPECT_FALSE(ok) << member;
    return error;
  }

  PrivateBus bus_{R"(<deny send_interface="org.example.Thing" send_member="Denied"/>)"};
  std::unique_ptr<Background> thing_;
  std::unique_ptr<Bus> client_;
};

TEST(DbusOpenTest, NoBusAtTheAddressIsTheServiceNotActive) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/wifi-client-test/bus", 1);
  BusError error;
  std::unique_ptr<Bus> bus = Bus::openSystem(&error);
  // sd-bus may connect lazily: then the first call fails.
  if (bus != nullptr) {
    Message reply;
    EXPECT_FALSE(bus->call(Deadline::afterMs(2000), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetId", &reply, &error));
  }
  EXPECT_EQ(error.result(), kErrorServiceNotActive) << error.text();
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// A stuck bus: it takes the connection and never answers the handshake. It
// hangs up after 5 s, so a call still waiting then fails as "gone".
TEST(DbusOpenTest, ABusThatNeverAnswersTheHandshakeEndsAtTheCallsDeadline) {
  testing_support::TempDir dir;
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = dir.file("bus");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::thread stuck([listener] {
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (char buffer[256];;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd fd{connection, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      if (read(connection, buffer, sizeof buffer) <= 0) break;  // the client hung up
    }
    close(connection);
  });
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  BusError error;
  std::unique_ptr<Bus> bus = Bus::openSystem(&error);
  if (bus != nullptr) {
    Message reply;
    EXPECT_FALSE(bus->call(Deadline::afterMs(300), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetId", &reply, &error));
    EXPECT_EQ(error.result(), kErrorTimeout) << error.text();
    bus.reset();
  }
  stuck.join();
  close(listener);
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// A test process that ends without tidying up (a crash, the SIGKILL of a
// timeout) takes its bus with it: no dbus-daemon is left running.
TEST(PrivateBusTest, TheDaemonEndsWithTheTestProcess) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    auto* bus = new PrivateBus();  // never deleted
    pid_t daemon = bus->daemonPid();
    char address[512] = {};
    std::strncpy(address, bus->address().c_str(), sizeof address - 1);
    (void)!write(out[1], &daemon, sizeof daemon);
    (void)!write(out[1], address, sizeof address);
    _exit(0);
  }
  close(out[1]);
  pid_t daemon = -1;
  char address[512] = {};
  bool told = read(out[0], &daemon, sizeof daemon) == sizeof daemon &&
              read(out[0], address, sizeof address) == sizeof address;
  close(out[0]);
  waitpid(test, nullptr, 0);
  ASSERT_TRUE(told && daemon > 0);
  int ended = static_cast<int>(syscall(SYS_pidfd_open, daemon, 0));
  if (ended >= 0) {
    pollfd fd{ended, POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 10000), 1) << "dbus-daemon " << daemon << " is still running";
    kill(daemon, SIGKILL);
    close(ended);
  }
  // The directory it left: "unix:path=<dir>/bus".
  std::string path = std::string(address).substr(std::strlen("unix:path="));
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST_F(DbusLayerTest, FailuresMapToResults) {
  struct Case {
    const char* member;
    const char* argument;
    ResultCode result;
  } cases[] = {
      {"Denied", nullptr, kErrorAccessDenied},  // the bus policy
      {"Fail", "org.freedesktop.NetworkManager.PermissionDenied", kErrorAccessDenied},
      {"Fail", "org.freedesktop.PolicyKit1.Error.NotAuthorized", kErrorAccessDenied},
      {"Fail", "org.freedesktop.DBus.Error.AccessDenied", kErrorAccessDenied},
      {"Fail", "org.freedesktop.DBus.Error.ServiceUnknown", kErrorServiceNotActive},
      {"Fail", "org.example.Error.Whatever", kErrorGenFailure},
      {"NoSuchMethod", nullptr, kErrorGenFailure},
  };
  for (const Case& c : cases) {
    BusError error = failureOf(c.member, c.argument);
    EXPECT_EQ(error.result(), c.result) << c.member << " " << (c.argument ? c.argument : "");
  }
  Message reply;
  BusError error;
  EXPECT_FALSE(client_->call(Deadline::afterMs(2000), "org.example.Nobody", kPath, kInterface,
                             "Fail", &reply, &error));
  EXPECT_EQ(error.result(), kErrorServiceNotActive) << error.text();
}

TEST_F(DbusLayerTest, ACallEndsAtItsDeadline) {
  Message reply;
  BusError error;
  EXPECT_FALSE(client_->call(Deadline::afterMs(100), kName, kPath, kInterface, "Sleep", &reply,
                             &error, "u", 5000u));
  EXPECT_TRUE(error.timedOut()) << error.text();
  EXPECT_EQ(error.result(), kErrorTimeout);
}

// More calls than the bus lets a client have outstanding, each answer in
// its place: replies, the service's errors, a name nobody owns, and one the
// deadline ends.
TEST_F(DbusLayerTest, CallsMadeAllAtOnceAreAnsweredEachInItsPlace) {
  enum Kind { kReply, kFails, kNobody, kLate };
  std::vector<Kind> kinds;
  for (int i = 0; i < 300; ++i) kinds.push_back(i == 150 ? kLate : static_cast<Kind>(i % 3));
  std::vector<Message> requests;
  BusError error;
  for (Kind kind : kinds) {
    const char* member = kind == kReply ? "Get" : kind == kLate ? "Sleep" : "Fail";
    const char* interface = kind == kReply ? "org.freedesktop.DBus.Properties" : kInterface;
    Message request = client_->newCall(kind == kNobody ? "org.example.Nobody" : kName, kPath,
                                       interface, member, &error);
    ASSERT_NE(request, nullptr) << error.text();
    int r = kind == kReply ? sd_bus_message_append(request.get(), "ss", kInterface, "Count")
            : kind == kLate
                ? sd_bus_message_append(request.get(), "u", 60000u)
                : sd_bus_message_append(request.get(), "s", "org.example.Error.Whatever");
    ASSERT_GE(r, 0);
    requests.push_back(std::move(request));
  }
  std::vector<Bus::Answer> answers;
  client_->callAll(requests, Deadline::afterMs(3000), &answers);
  ASSERT_EQ(answers.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const Bus::Answer& answer = answers[i];
    SCOPED_TRACE("call " + std::to_string(i) + ": " + answer.error.text());
    std::uint32_t count = 0;
    switch (kinds[i]) {
      case kReply:
        ASSERT_NE(answer.reply, nullptr);
        EXPECT_GE(sd_bus_message_read(answer.reply.get(), "v", "u", &count), 0);
        EXPECT_EQ(count, 42u);
        break;
      case kFails:
        EXPECT_EQ(answer.reply, nullptr);
        EXPECT_EQ(answer.error.name, "org.example.Error.Whatever");
        break;
      case kNobody:
        EXPECT_EQ(answer.reply, nullptr);
        EXPECT_TRUE(answer.error.serviceGone());
        break;
      case kLate:
        EXPECT_EQ(answer.reply, nullptr);
        EXPECT_TRUE(answer.error.timedOut());
        break;
    }
  }
}

TEST_F(DbusLayerTest, PropertiesOfEachType) {
  wlan::dbus::Properties all;
  BusError error;
  ASSERT_TRUE(wlan::dbus::getAllProperties(*client_, Deadline::afterMs(5000), kName, kPath,
                                           kInterface, &all, &error))
      << error.text();
  ASSERT_NE(all.get<bool>("Flag"), nullptr);
  EXPECT_TRUE(*all.get<bool>("Flag"));
  EXPECT_EQ(*all.get<std::uint8_t>("Byte"), 7);
  EXPECT_EQ(*all.get<std::int32_t>("Int"), -5);
  EXPECT_EQ(*all.get<std::uint32_t>("Count"), 42u);
  EXPECT_EQ(*all.get<std::int64_t>("Big"), -(std::int64_t{1} << 40));
  EXPECT_EQ(*all.get<std::uint64_t>("Time"), std::uint64_t{1} << 40);
  EXPECT_EQ(*all.get<double>("Ratio"), 0.5);
  EXPECT_EQ(*all.get<std::string>("Name"), "thing");
  EXPECT_EQ(*all.get<std::string>("Path"), kPath);
  EXPECT_EQ(*all.get<wlan::dbus::Bytes>("Raw"), (wlan::dbus::Bytes{0x00, 0xff, 0x41}));
  EXPECT_EQ(*all.get<wlan::dbus::Strings>("Names"), (wlan::dbus::Strings{"a", "b"}));
  EXPECT_EQ(*all.get<wlan::dbus::Strings>("Paths"), (wlan::dbus::Strings{"/a"}));
  // Wrong type, unsupported type and missing all read as absent; the
  // properties after the unsupported one are still read.
  EXPECT_EQ(all.get<std::uint32_t>("Name"), nullptr);
  EXPECT_TRUE(all.has("Pair"));
  EXPECT_EQ(all.get<wlan::dbus::Strings>("Pair"), nullptr);
  EXPECT_EQ(all.get<bool>("Missing"), nullptr);

  wlan::dbus::Value count;
  ASSERT_TRUE(wlan::dbus::getProperty(*client_, Deadline::afterMs(5000), kName, kPath, kInterface,
                                      "Count", &count, &error))
      << error.text();
  EXPECT_EQ(std::get<std::uint32_t>(count), 42u);
}

// A wait for the Thing's Count to become `wanted`, woken by PropertiesChanged.
SignalWait::End waitForCount(Bus& bus, std::uint32_t wanted, const char* trigger, int waitMs,
                             ResultCode* result, Bus* intruder = nullptr) {
  SignalWait wait;
  BusError error;
  Deadline deadline = Deadline::afterMs(waitMs);
  EXPECT_TRUE(wait.start(bus, kName, deadline, &error)) << error.text();
  EXPECT_TRUE(
      wait.watch(kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", deadline, &error))
      << error.text();
  Message reply;
  if (std::string(trigger) == "ChangeLater") {
    EXPECT_TRUE(bus.call(deadline, kName, kPath, kInterface, "ChangeLater", &reply, &error, "usv",
                         50u, "Count", "u", wanted))
        << error.text();
  } else if (std::string(trigger) == "Quit") {
    EXPECT_TRUE(bus.call(deadline, kName, kPath, kInterface, "Quit", &reply, &error, "u", 50u));
  }
  if (intruder != nullptr) {
    // The same signal from someone else must not count. (The intruder
    // exports no Thing, so the signal is made by hand.)
    sd_bus_message* signal = nullptr;
    EXPECT_GE(sd_bus_message_new_signal(intruder->get(), &signal, kPath,
                                        "org.freedesktop.DBus.Properties", "PropertiesChanged"),
              0);
    EXPECT_GE(sd_bus_message_append(signal, "sa{sv}as", kInterface, 1, "Count", "u", wanted, 0), 0);
    EXPECT_GE(sd_bus_send(intruder->get(), signal, nullptr), 0);
    EXPECT_GE(sd_bus_flush(intruder->get()), 0);
    sd_bus_message_unref(signal);
  }
  return wait.run(
      deadline,
      [&](sd_bus_message* signal) -> std::optional<ResultCode> {
        const char* interface = nullptr;
        if (sd_bus_message_read(signal, "s", &interface) < 0) return std::nullopt;
        wlan::dbus::Properties changed;
        if (wlan::dbus::readProperties(signal, &changed) < 0) return std::nullopt;
        const std::uint32_t* count = changed.get<std::uint32_t>("Count");
        if (count != nullptr && *count == wanted) return kSuccess;
        return std::nullopt;
      },
      result, &error);
}

TEST_F(DbusLayerTest, AWaitEndsOnTheSignalTheDeadlineOrTheOwnerLeaving) {
  ResultCode result = 99;
  EXPECT_EQ(waitForCount(*client_, 7, "ChangeLater", 5000, &result), SignalWait::End::kDecided);
  EXPECT_EQ(result, kSuccess);

  BusError error;
  std::unique_ptr<Bus> intruder = Bus::openSystem(&error);
  ASSERT_NE(intruder, nullptr);
  EXPECT_EQ(waitForCount(*client_, 8, "nothing", 300, &result, intruder.get()),
            SignalWait::End::kTimedOut);

  EXPECT_EQ(waitForCount(*client_, 9, "Quit", 5000, &result), SignalWait::End::kOwnerGone);

  SignalWait gone;
  EXPECT_FALSE(gone.start(*client_, kName, Deadline::afterMs(2000), &error));
  EXPECT_EQ(error.result(), kErrorServiceNotActive) << error.text();
}

// A wait that has decided sends nothing on its way out; its matches stay
// until the next request, and a signal they still let in meanwhile reaches
// nobody (the wait is gone), whoever processes the bus.
TEST_F(DbusLayerTest, AnEndedWaitsMatchesAreHarmlessUntilTheNextRequestRemovesThem) {
  ResultCode result = 99;
  ASSERT_EQ(waitForCount(*client_, 7, "ChangeLater", 5000, &result), SignalWait::End::kDecided);
  // Count 70 comes through the retired match (asked for past Bus, which
  // would tidy first) and is processed with no wait behind it.
  ASSERT_GE(sd_bus_call_method_async(client_->get(), nullptr, kName, kPath, kInterface,
                                     "ChangeLater", nullptr, nullptr, "usv", 0u, "Count", "u", 70u),
            0);
  Deadline deadline = Deadline::afterMs(5000);
  int processed = 0;
  while (processed == 0 && deadline.leftUs() > 0) {
    processed = sd_bus_process(client_->get(), nullptr);
    ASSERT_GE(processed, 0);
    if (processed == 0) {
      ASSERT_GE(sd_bus_wait(client_->get(), deadline.leftUs()), 0);
    }
  }
  EXPECT_GT(processed, 0) << "the ended wait's match let no signal in";
  // The next wait removes the old matches first and decides as usual.
  EXPECT_EQ(waitForCount(*client_, 71, "ChangeLater", 5000, &result), SignalWait::End::kDecided);
  EXPECT_EQ(result, kSuccess);
}

TEST_F(DbusLayerTest, AWaitEndsWhenTheBusGoes) {
  SignalWait wait;
  BusError error;
  Deadline deadline = Deadline::afterMs(5000);
  ASSERT_TRUE(wait.start(*client_, kName, deadline, &error)) << error.text();
  bus_.stop();
  ResultCode result = 0;
  EXPECT_EQ(
      wait.run(
          deadline, [](sd_bus_message*) { return std::optional<ResultCode>(); }, &result, &error),
      SignalWait::End::kOwnerGone);
}

}  // namespace
