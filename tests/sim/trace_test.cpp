// SPDX-License-Identifier: MIT
// The trace: one JSON line per call with the fields a test needs to follow
// the client, and never a passphrase.
#include <nlohmann/json.hpp>

#include "tests/sim/sim_fixture.h"

namespace sim_test {
namespace {

using nlohmann::json;
using testing_support::lines;
using testing_support::readFile;

TEST_F(SimTest, TraceRecordsEveryCallWithoutSecrets) {
  useWorld();
  std::string trace = useTrace();
  open();
  AvailableNetworkList* networks = nullptr;
  ASSERT_EQ(WlanGetAvailableNetworkList(handle, &iface, 0, nullptr, &networks), kSuccess);
  ReasonCode reason = 1;
  ASSERT_EQ(setProfile("User_Profile", "HomeNet", "WPA2PSK", "correct horse", &reason), kSuccess);
  {
    CapturedStderr quiet;  // the refusal's explanation is not this test's business
    setProfile(profileDocument("User_Profile", "HomeNet", "WPA2PSK", "old but gold") + u"<",
               &reason);
  }
  BssList* bss = nullptr;
  ASSERT_EQ(bssList("HomeNet", kBssTypeInfrastructure, &bss), kSuccess);
  {
    CapturedStderr quiet;
    bssList(std::string("\0\xff"
                        "A",
                        3),
            kBssTypeIndependent, &bss);
  }
  ASSERT_EQ(connect(u"User_Profile"), kSuccess);
  ASSERT_EQ(WlanDisconnect(handle, &iface, nullptr), kSuccess);

  std::string text = readFile(trace);
  EXPECT_TRUE(holdsNoSecret(text));
  std::vector<std::string> traced = lines(text);
  const json expected[] = {
      {{"op", "WlanOpenHandle"}, {"result", 0}},
      {{"op", "WlanEnumInterfaces"}, {"result", 0}},
      {{"op", "WlanGetAvailableNetworkList"}, {"result", 0}, {"interface", 0}, {"flags", 0}},
      {{"op", "WlanSetProfile"},
       {"result", 0},
       {"interface", 0},
       {"profile_name", "User_Profile"},
       {"ssid", "HomeNet"},
       {"authentication", "WPA2PSK"},
       {"overwrite", true},
       {"reason_code", 0}},
      {{"op", "WlanSetProfile"},
       {"result", kErrorBadProfile},
       {"interface", 0},
       {"profile_name", nullptr},
       {"ssid", nullptr},
       {"authentication", nullptr},
       {"overwrite", true},
       {"reason_code", wlan::kReasonNotWellFormed}},
      {{"op", "WlanGetNetworkBssList"},
       {"result", 0},
       {"interface", 0},
       {"ssid", "HomeNet"},
       {"bss_type", 1},
       {"security_enabled", true}},
      {{"op", "WlanGetNetworkBssList"},
       {"result", kErrorNotFound},
       {"interface", 0},
       {"ssid_hex", "00ff41"},
       {"bss_type", 2},
       {"security_enabled", true}},
      {{"op", "WlanConnect"},
       {"result", 0},
       {"interface", 0},
       {"mode", 0},
       {"profile", "User_Profile"},
       {"bss_type", 1},
       {"flags", kConnectionFlagHiddenNetwork}},
      {{"op", "WlanDisconnect"}, {"result", 0}, {"interface", 0}},
  };
  ASSERT_EQ(traced.size(), std::size(expected)) << redacted(text);
  for (std::size_t i = 0; i < traced.size(); ++i) {
    EXPECT_TRUE(json::parse(traced[i]) == expected[i]) << redacted(traced[i]);
  }
  // "op" leads each line, so a person can read the trace.
  EXPECT_EQ(traced[1], R"({"op":"WlanEnumInterfaces","result":0})");
}

TEST_F(SimTest, TraceAppendsAcrossOpens) {
  std::string trace = useTrace();
  ASSERT_EQ(openHandle(), kSuccess);
  ASSERT_EQ(openHandle(), kSuccess);
  EXPECT_EQ(lines(readFile(trace)).size(), 2u);

  ::setenv("WLAN_SIM_TRACE", dir.file("no/such/dir/trace").c_str(), 1);
  CapturedStderr err;
  EXPECT_EQ(openHandle(), kErrorServiceNotActive);
  EXPECT_EQ(lines(err.text()).size(), 1u);
}

}  // namespace
}  // namespace sim_test
