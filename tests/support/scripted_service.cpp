// SPDX-License-Identifier: MIT
#include "tests/support/scripted_service.h"

#include <sys/stat.h>

#include <fstream>

namespace testing_support {

ScriptedService::ScriptedService(const std::string& script, nlohmann::json scenario,
                                 const std::string& denials)
    : bus_(denials) {
  ::mkdir(stateDir().c_str(), 0700);
  if (!scenario.contains("state_dir")) scenario["state_dir"] = stateDir();
  if (scenario.contains("successor")) scenario["successor"]["state_dir"] = scenario["state_dir"];
  std::string scenarioPath = dir_.write("scenario.json", scenario.dump());
  if (bus_.address().empty()) return;
  service_ = std::make_unique<Background>(
      std::vector<std::string>{"/usr/bin/python3", script, scenarioPath, dir_.file("log")},
      std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()}});
  ready_ = service_->readLine() == "ready";
}

namespace {

std::vector<nlohmann::json> entriesOf(const std::string& path) {
  std::vector<nlohmann::json> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

}  // namespace

std::vector<nlohmann::json> ScriptedService::log() const { return entriesOf(dir_.file("log")); }

std::vector<nlohmann::json> ScriptedService::successorLog() const {
  return entriesOf(dir_.file("log.successor"));
}

std::vector<nlohmann::json> ScriptedService::logOf(const std::string& key) const {
  std::vector<nlohmann::json> entries;
  for (nlohmann::json& entry : log()) {
    if (entry.contains(key)) entries.push_back(std::move(entry));
  }
  return entries;
}

std::string noBusAddress(const TempDir& dir) { return "unix:path=" + dir.file("no-bus"); }

bool disconnectedAfterConnect(const ScriptedService& service) {
  bool connected = false;
  bool disconnected = false;
  for (const nlohmann::json& entry : service.logOf("call")) {
    if (entry["call"] == "Connect") {
      connected = true;
      disconnected = false;
    }
    if (entry["call"] == "Disconnect" && connected) disconnected = true;
  }
  return disconnected;
}

}  // namespace testing_support
