// SPDX-License-Identifier: MIT
// What ConnMan's Wi-Fi service identifiers say, and its lists read from
// messages built as ConnMan sends them.
#include "wlan/connman/service_records.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

using wlan::connman::parseWifiIdentifier;
using wlan::connman::readWifiServices;
using wlan::connman::ServiceRecord;

TEST(WifiIdentifier, ReadAsConnManWritesThem) {
  struct Case {
    const char* identifier;
    bool valid;
    std::string ssid;
    bool hidden;
    const char* security;
  };
  const Case cases[] = {
      {"wifi_0200000000aa_4c6162_managed_psk", true, "Lab", false, "psk"},
      {"wifi_0200000000AA_00ff41_managed_none", true, std::string("\x00\xff\x41", 3), false,
       "none"},
      {"wifi_0200000000aa_hidden_managed_psk", true, "", true, "psk"},
      {"wifi_0200000000aa_4c6162_adhoc_wep", true, "Lab", false, "wep"},
      {"ethernet_0200000000aa_cable", false, "", false, ""},
      {"wifi_0200000000a_4c6162_managed_psk", false, "", false, ""},   // address too short
      {"wifi_0200000000aa_4c616_managed_psk", false, "", false, ""},   // half a byte
      {"wifi_0200000000aa_4c61zz_managed_psk", false, "", false, ""},  // not hex
      {"wifi_0200000000aa_4c6162_managed", false, "", false, ""},      // no security
      {"wifi_0200000000aa_4c6162_managed_psk_x", false, "", false, ""},
      {"wifi_0200000000aa__managed_psk", false, "", false, ""},
  };
  for (const Case& c : cases) {
    auto id = parseWifiIdentifier(c.identifier);
    ASSERT_EQ(id.has_value(), c.valid) << c.identifier;
    if (!c.valid) continue;
    EXPECT_EQ(id->ssid, c.ssid) << c.identifier;
    EXPECT_EQ(id->hidden, c.hidden) << c.identifier;
    EXPECT_EQ(id->security, c.security) << c.identifier;
  }
  // 33 bytes is no SSID.
  EXPECT_FALSE(parseWifiIdentifier("wifi_0200000000aa_" + std::string(66, 'a') + "_managed_psk"));
}

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};

// GetServices' answer as ConnMan builds it: Ethernet is a dictionary within.
TEST(WifiServices, TheWifiServicesWithTheirInterfaceAndState) {
  // A bus on one end of a socket pair, never read: sd-bus builds messages
  // only for a bus that has started.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_new(&bus), 0);
  ASSERT_GE(sd_bus_set_fd(bus, fds[0], fds[0]), 0);
  ASSERT_GE(sd_bus_start(bus), 0);
  sd_bus_message* raw = nullptr;
  ASSERT_GE(sd_bus_message_new_signal(bus, &raw, "/", "net.connman.Manager", "Services"), 0);
  std::unique_ptr<sd_bus_message, MessageUnref> m(raw);
  ASSERT_GE(sd_bus_message_open_container(raw, 'a', "(oa{sv})"), 0);
  auto service = [&](const char* path, const char* type, const char* state, std::uint8_t strength,
                     const char* interface) {
    ASSERT_GE(sd_bus_message_open_container(raw, 'r', "oa{sv}"), 0);
    ASSERT_GE(sd_bus_message_append(raw, "o", path), 0);
    ASSERT_GE(
        sd_bus_message_append(raw, "a{sv}", 5, "Type", "s", type, "State", "s", state, "Strength",
                              "y", strength, "Security", "as", 1, "psk", "Ethernet", "a{sv}", 2,
                              "Method", "s", "auto", "Interface", "s", interface),
        0);
    ASSERT_GE(sd_bus_message_close_container(raw), 0);
  };
  service("/net/connman/service/ethernet_0200000000aa_cable", "ethernet", "ready", 0, "eth0");
  service("/net/connman/service/wifi_0200000000aa_4c6162_managed_psk", "wifi", "ready", 70,
          "wlan0");
  service("/net/connman/service/wifi_0200000000aa_bad_managed_psk", "wifi", "idle", 10, "wlan0");
  service("/net/connman/service/wifi_0200000000bb_4f70656e_managed_none", "wifi", "idle", 30,
          "wlan1");
  ASSERT_GE(sd_bus_message_close_container(raw), 0);
  ASSERT_GE(sd_bus_message_seal(raw, 1, 0), 0);
  ASSERT_GE(sd_bus_message_rewind(raw, 1), 0);
  std::vector<ServiceRecord> services;
  ASSERT_TRUE(readWifiServices(raw, &services));
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].id.ssid, "Lab");
  EXPECT_EQ(services[0].id.address, "0200000000aa");
  EXPECT_EQ(services[0].interface, "wlan0");
  EXPECT_EQ(services[0].state, "ready");
  EXPECT_EQ(services[0].strength, 70);
  EXPECT_EQ(services[1].id.security, "none");
  EXPECT_EQ(services[1].interface, "wlan1");
  m.reset();
  // Closed without a flush: a flush would wait for the handshake nobody
  // answers, until sd-bus's own 90 s bound.
  sd_bus_close_unref(bus);
  close(fds[1]);
}

}  // namespace
