// SPDX-License-Identifier: MIT
#include "tests/networkmanager/nm_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "wlan/networkmanager/nm_service.h"
#include "wlan/shared/name_guid.h"

namespace testing_support {

void NmFake::TearDown() {
  service.reset();
  fake_.reset();
  bus_.reset();
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void NmFake::start(nlohmann::json scenario, const std::string& denials) {
  bus_ = std::make_unique<PrivateBus>(denials);
  ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().c_str(), 1);
  restartFake(std::move(scenario));
  wlan0 = wlan::nameBasedGuid("wifi-client/networkmanager/interface/wlan0");
}

void NmFake::restartFake(nlohmann::json scenario) {
  fake_.reset();
  scenario["log"] = dir.file("calls.log");
  scenario["store"] = dir.file("store.json");
  if (scenario.contains("successor")) {
    std::remove(dir.file("successor-calls.log").c_str());
    std::remove(dir.file("successor-store.json").c_str());
    scenario["successor"]["log"] = dir.file("successor-calls.log");
    scenario["successor"]["store"] = dir.file("successor-store.json");
  }
  std::string path = dir.write("scenario.json", scenario.dump());
  fake_ = std::make_unique<Background>(
      std::vector<std::string>{"/usr/bin/python3", FAKE_NM, path},
      std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus_->address()}});
  ASSERT_EQ(fake_->readLine(), "ready");
}

ResultCode NmFake::open(int scanMs, int connectMs, std::string* err) {
  auto bound = [](const char* name, int ms) {
    if (ms == 0) {
      unsetenv(name);
    } else {
      setenv(name, std::to_string(ms).c_str(), 1);
    }
  };
  bound("WLAN_SCAN_TIMEOUT_MS", scanMs);
  bound("WLAN_CONNECT_TIMEOUT_MS", connectMs);
  testing::internal::CaptureStderr();
  ResultCode result = wlan::nm::openService(&service);
  std::string text = testing::internal::GetCapturedStderr();
  if (err != nullptr) *err = text;
  return result;
}

std::vector<std::string> NmFake::calls() const { return lines(readFile(dir.file("calls.log"))); }

bool NmFake::called(const std::string& call) const {
  for (const std::string& line : calls()) {
    if (line == call) return true;
  }
  return false;
}

std::vector<std::string> NmFake::successorCalls() const {
  return lines(readFile(dir.file("successor-calls.log")));
}

nlohmann::json NmFake::successorStore() const {
  std::string text = readFile(dir.file("successor-store.json"));
  return text.empty() ? nlohmann::json::array() : nlohmann::json::parse(text);
}

std::string NmFake::storeText() const { return readFile(dir.file("store.json")); }

nlohmann::json NmFake::store() const {
  std::string text = storeText();
  return text.empty() ? nlohmann::json::array() : nlohmann::json::parse(text);
}

nlohmann::json scenarioWith(const nlohmann::json& accessPoints, const nlohmann::json& passphrases) {
  return {{"devices", {{{"name", "wlan0"}}}},
          {"access_points", accessPoints},
          {"passphrases", passphrases},
          {"last_scan_age_ms", 1000}};
}

}  // namespace testing_support
