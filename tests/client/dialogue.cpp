// SPDX-License-Identifier: MIT
#include "tests/client/dialogue.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace dialogue {

using json = nlohmann::json;

json world(const std::vector<Network>& networks, const json& fail) {
  return {{"interfaces", json::array({{{"description", "Simulated WLAN adapter"}}})},
          {"networks",
           [&] {
             json list = json::array();
             for (const Network& n : networks) {
               json entry = {{"ssid", n.ssid},
                             {"signal_quality", n.signalQuality},
                             {"security", n.security},
                             {"access_points", n.accessPoints}};
               if (!n.passphrase.empty()) entry["passphrase"] = n.passphrase;
               list.push_back(entry);
             }
             return list;
           }()},
          {"fail", fail}};
}

json worldWithInterfaces(const std::vector<Network>& networks,
                         const std::vector<std::string>& descriptions) {
  json result = world(networks);
  result["interfaces"] = json::array();
  for (const std::string& d : descriptions) result["interfaces"].push_back({{"description", d}});
  return result;
}

std::string header() {
  return kStart + kListing +
         "\nInterface 0:Simulated \nListing wireless networks..........SSID of wireless network "
         "obtained!\n";
}

std::vector<std::string> startUpThen(const std::vector<std::string>& more) {
  std::vector<std::string> all = {"WlanOpenHandle", "WlanEnumInterfaces",
                                  "WlanGetAvailableNetworkList"};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

std::string menu(const std::vector<Network>& networks) {
  std::string text;
  for (std::size_t i = 0; i < networks.size(); ++i) {
    text += "\nSSID " + std::to_string(i) + ": " + networks[i].ssid +
            "  Signal strength: " + std::to_string(networks[i].signalQuality);
  }
  return text + kMenu;
}

Session::Session(const json& world)
    : worldPath_(dir_.write("world.json", world.dump())),
      tracePath_(dir_.file("trace.jsonl")),
      stateDir_(dir_.file("profiles")) {}

testing_support::ProgramRun Session::run(
    const std::string& input, const std::map<std::string, std::string>& environment) const {
  std::map<std::string, std::string> settings = this->environment();
  for (const auto& [name, value] : environment) settings[name] = value;
  return testing_support::runProgram(WIFI_CLIENT_PATH, input, settings);
}

std::map<std::string, std::string> Session::environment() const {
  return {{"WLAN_SERVICE", "sim"},
          {"WLAN_SIM_WORLD", worldPath_},
          {"WLAN_SIM_TRACE", tracePath_},
          {"WLAN_SIM_STATE", stateDir_}};
}

std::vector<json> Session::trace() const {
  std::vector<json> calls;
  for (const std::string& line : testing_support::lines(testing_support::readFile(tracePath_))) {
    calls.push_back(json::parse(line));
  }
  return calls;
}

std::vector<std::string> Session::operations() const {
  std::vector<std::string> names;
  for (const json& call : trace()) names.push_back(call.at("op"));
  return names;
}

}  // namespace dialogue
