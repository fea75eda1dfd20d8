// The D-Bus layer against a scripted service on a private bus: results for
// the failures a backend must tell apart, property values of each type, and
// the signal wait's three ends.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <string>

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
    // The same signal from someone else must not count.
    sd_bus_emit_properties_changed(intruder->get(), kPath, kInterface, "Count", nullptr);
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
