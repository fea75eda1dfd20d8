// SPDX-License-Identifier: MIT
// World files: what a valid one yields, and that each kind of fault stops
// WlanOpenHandle with one line on standard error naming the file.
#include <nlohmann/json.hpp>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using testing_support::lines;
using testing_support::readFile;

std::string network(const std::string& fields) {
  return R"({"interfaces":[{"description":"a"}],"networks":[{)" + fields + "}]}";
}

TEST_F(SimTest, FaultyWorldFilesFailTheOpenWithOneLine) {
  struct Case {
    const char* what;
    std::string world;  // written to the world file; empty: no file at all
    std::string expected;
  };
  const Case cases[] = {
      {"missing file", "", "cannot be read: No such file or directory"},
      {"not JSON", "{\"interfaces\": [", "is not valid JSON: parse error at line 1"},
      {"not an object", "[]", "is invalid: the world: must be an object"},
      {"unknown key", R"({"interface":[]})", "unknown key \"interface\""},
      {"unknown network key", network(R"("ssid":"a","signal_quality":1,"colour":"red")"),
       "networks[0]: unknown key \"colour\""},
      {"signal above 100", network(R"("ssid":"a","signal_quality":101)"),
       "networks[0].signal_quality: 101 is out of range"},
      {"signal not an integer", network(R"("ssid":"a","signal_quality":50.5)"),
       "networks[0].signal_quality: must be an integer from 0 to 100"},
      {"signal missing", network(R"("ssid":"a")"), "networks[0]: needs signal_quality"},
      {"ssid of 33 bytes",
       network(R"("ssid":")" + std::string(33, 'x') + R"(","signal_quality":1)"),
       "networks[0].ssid: is out of range"},
      {"ssid_hex of 33 bytes",
       network(R"("ssid_hex":")" + std::string(66, 'a') + R"(","signal_quality":1)"),
       "networks[0].ssid_hex: is out of range"},
      {"odd ssid_hex", network(R"("ssid_hex":"abc","signal_quality":1)"), "even number"},
      {"both ssids", network(R"("ssid":"a","ssid_hex":"61","signal_quality":1)"), "exactly one"},
      {"no ssid", network(R"("signal_quality":1)"), "exactly one of ssid and ssid_hex"},
      {"bss type 3", network(R"("ssid":"a","signal_quality":1,"bss_type":3)"),
       "networks[0].bss_type: 3 is out of range"},
      {"security WEP", network(R"("ssid":"a","signal_quality":1,"security":"WEP")"),
       "\"WEP\" is not WPAPSK, WPA2PSK or open"},
      {"negative access points", network(R"("ssid":"a","signal_quality":1,"access_points":-1)"),
       "networks[0].access_points: -1 is out of range"},
      {"passphrase on an open network",
       network(R"("ssid":"a","signal_quality":1,"security":"open","passphrase":"correct horse")"),
       "an open network has no passphrase"},
      {"passphrase too short", network(R"("ssid":"a","signal_quality":1,"passphrase":"short")"),
       "passphrase: must be 8 to 63 printable ASCII characters"},
      {"broken passphrase string",
       network(R"("ssid":"a","signal_quality":1,"passphrase":"correct horse\q")"),
       "is not valid JSON"},
      {"description of 256 units",
       R"({"interfaces":[{"description":")" + std::string(256, 'd') + R"("}]})",
       "interfaces[0].description: is out of range"},
      {"fail names no operation", R"({"fail":{"WlanFly":5}})", "\"WlanFly\" is not an operation"},
      {"fail with 0", R"({"fail":{"WlanConnect":0}})", "fail.WlanConnect: 0 is out of range"},
      {"negative reason code", R"({"set_profile_reason_code":-1})",
       "set_profile_reason_code: -1 is out of range"},
  };
  std::string trace = useTrace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = c.world.empty() ? dir.file("absent.json") : dir.write("world.json", c.world);
    ::setenv("WLAN_SIM_WORLD", path.c_str(), 1);
    CapturedStderr err;
    EXPECT_EQ(openHandle(), kErrorServiceNotActive);
    std::string text = err.text();
    ASSERT_EQ(lines(text).size(), 1u) << redacted(text);
    EXPECT_EQ(text.rfind("wifi-client: WLAN_SIM_WORLD file \"" + path + "\" ", 0), 0u)
        << redacted(text);
    EXPECT_NE(text.find(c.expected), std::string::npos) << redacted(text);
    EXPECT_TRUE(holdsNoSecret(text));
  }
  std::vector<std::string> traced = lines(readFile(trace));
  ASSERT_EQ(traced.size(), std::size(cases));
  EXPECT_EQ(traced[0], R"({"op":"WlanOpenHandle","result":1062})");
}

TEST_F(SimTest, WorldFileThatIsADirectoryCannotBeRead) {
  ::setenv("WLAN_SIM_WORLD", dir.path().c_str(), 1);
  CapturedStderr err;
  EXPECT_EQ(openHandle(), kErrorServiceNotActive);
  EXPECT_NE(err.text().find("cannot be read: Is a directory"), std::string::npos);
}

TEST_F(SimTest, DemoWorldIsTheDefault) {
  open();
  InterfaceInfoList* interfaces = nullptr;
  ASSERT_EQ(WlanEnumInterfaces(handle, nullptr, &interfaces), kSuccess);
  ASSERT_EQ(interfaces->itemCount, 1u);
  std::u16string description = u"Simulated WLAN adapter";
  EXPECT_EQ(std::u16string(interfaces->items[0].description), description);
  for (std::size_t k = description.size(); k < kInterfaceDescriptionUnits; ++k) {
    ASSERT_EQ(interfaces->items[0].description[k], 0) << k;
  }

  AvailableNetworkList* networks = nullptr;
  ASSERT_EQ(WlanGetAvailableNetworkList(handle, &iface, 0, nullptr, &networks), kSuccess);
  ASSERT_GE(networks->itemCount, 4u);
  bool open = false;
  bool ampersand = false;
  for (std::uint32_t i = 0; i < networks->itemCount; ++i) {
    const AvailableNetwork& item = networks->items[i];
    if (i > 0) {
      EXPECT_LT(item.signalQuality, networks->items[i - 1].signalQuality);
    }
    open = open || !item.securityEnabled;
    std::string ssid(reinterpret_cast<const char*>(item.ssid.ssid), item.ssid.length);
    ampersand = ampersand || ssid.find('&') != std::string::npos;
  }
  EXPECT_TRUE(open);
  EXPECT_TRUE(ampersand);
  // The first demo network and passphrase in doc/simulated-service.md connect.
  ReasonCode reason = 1;
  EXPECT_EQ(setProfile("User_Profile", "HomeNet", "WPA2PSK", "correct horse", &reason), kSuccess);
  EXPECT_EQ(connect(u"User_Profile"), kSuccess);
}

TEST_F(SimTest, WorldValuesReachTheLists) {
  useWorld(R"({
    "interfaces": [ { "description": "caf\u00e9" }, { "description": "two" } ],
    "networks": [ { "ssid_hex": "", "signal_quality": 0 },
                  { "ssid_hex": "00FF41", "signal_quality": 100, "bss_type": 2, "security": "open" } ]
  })");
  open();
  InterfaceInfoList* interfaces = nullptr;
  ASSERT_EQ(WlanEnumInterfaces(handle, nullptr, &interfaces), kSuccess);
  ASSERT_EQ(interfaces->itemCount, 2u);
  // Each byte of the world's text is one unit: "é" is two of them.
  EXPECT_EQ(std::u16string(interfaces->items[0].description), u"caf\u00c3\u00a9");
  // Identifiers are distinct and stable.
  EXPECT_NE(std::memcmp(&interfaces->items[0].identifier, &interfaces->items[1].identifier, 16), 0);
  InterfaceInfoList* again = nullptr;
  ASSERT_EQ(WlanEnumInterfaces(handle, nullptr, &again), kSuccess);
  EXPECT_EQ(std::memcmp(&interfaces->items[1].identifier, &again->items[1].identifier, 16), 0);

  AvailableNetworkList* networks = nullptr;
  ASSERT_EQ(
      WlanGetAvailableNetworkList(handle, &interfaces->items[1].identifier, 0, nullptr, &networks),
      kSuccess);
  ASSERT_EQ(networks->itemCount, 2u);
  EXPECT_EQ(networks->items[0].ssid.length, 0u);
  EXPECT_EQ(networks->items[0].bssType, kBssTypeInfrastructure);
  EXPECT_TRUE(networks->items[0].securityEnabled);  // WPA2PSK by default
  EXPECT_EQ(networks->items[1].ssid.length, 3u);
  EXPECT_EQ(std::memcmp(networks->items[1].ssid.ssid, "\x00\xff\x41", 3), 0);
  EXPECT_EQ(networks->items[1].bssType, kBssTypeIndependent);
  EXPECT_EQ(networks->items[1].signalQuality, 100u);
  EXPECT_FALSE(networks->items[1].securityEnabled);

  Guid unknown{};
  EXPECT_EQ(WlanGetAvailableNetworkList(handle, &unknown, 0, nullptr, &networks),
            kErrorInvalidParameter);
}

TEST_F(SimTest, FailMakesAnOperationReturnItsValue) {
  useWorld(R"({"interfaces":[{"description":"a"}],"networks":[{"ssid":"n","signal_quality":1}],
               "fail":{"WlanEnumInterfaces":31,"WlanGetAvailableNetworkList":32,
                       "WlanSetProfile":33,"WlanGetNetworkBssList":34,"WlanConnect":35,
                       "WlanDisconnect":36}})");
  ASSERT_EQ(openHandle(), kSuccess);
  InterfaceInfoList* interfaces = nullptr;
  EXPECT_EQ(WlanEnumInterfaces(handle, nullptr, &interfaces), 31u);
  AvailableNetworkList* networks = nullptr;
  EXPECT_EQ(WlanGetAvailableNetworkList(handle, &iface, 0, nullptr, &networks), 32u);
  ReasonCode reason = 7;
  EXPECT_EQ(setProfile("User_Profile", "n", "WPA2PSK", "anything goes", &reason), 33u);
  EXPECT_EQ(reason, 0u);
  BssList* bss = nullptr;
  EXPECT_EQ(bssList("n", kBssTypeInfrastructure, &bss), 34u);
  EXPECT_EQ(connect(u"User_Profile"), 35u);
  EXPECT_EQ(WlanDisconnect(handle, &iface, nullptr), 36u);

  useWorld(R"({"fail":{"WlanOpenHandle":5}})");
  CapturedStderr err;
  EXPECT_EQ(openHandle(), 5u);
  EXPECT_EQ(lines(err.text()).size(), 1u);
}

}  // namespace
}  // namespace sim_test
