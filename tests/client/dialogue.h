// SPDX-License-Identifier: MIT
// Building blocks for end-to-end dialogue tests: world files for the
// simulated service, the texts the client prints, and a run of the binary.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace dialogue {

struct Network {
  std::string ssid;
  int signalQuality;
  std::string security;    // WPAPSK, WPA2PSK or open
  std::string passphrase;  // empty: any passphrase will do
  int accessPoints = 1;
};

nlohmann::json world(const std::vector<Network>& networks,
                     const nlohmann::json& fail = nlohmann::json::object());
nlohmann::json worldWithInterfaces(const std::vector<Network>& networks,
                                   const std::vector<std::string>& descriptions);

// The start-up texts up to the open's outcome, and from there to the interface lines.
inline const std::string kStart =
    "Wi-Fi Connection from user application\n\nConnecting to Native Wi-Fi.........";
inline const std::string kListing =
    "Handle created!\nListing interfaces.................Interface List Retrieved!";
// Start-up up to the network listing, for one interface "Simulated WLAN adapter".
std::string header();

// The service calls of a start-up that succeeds, then `more`.
std::vector<std::string> startUpThen(const std::vector<std::string>& more = {});
// One iteration of the menu loop's listing and menu.
std::string menu(const std::vector<Network>& networks);

inline const char kMenu[] =
    "\nEnter your choose:\n1) Connect to preferred network\n2) Disconnect from network\n3) Exit\n";
inline const char kNumberPrompt[] = "\nEnter SSID number for the preferred network: ";
inline const char kPasswordPrompt[] = "\nEnter the password: ";
inline const char kSecurityPrompt[] = "\nEnter security type:\n 1) WPAPSK 2) WPA2PSK\t";
// The prompts of one connect attempt that gets as far as the security type.
inline const std::string kAllPrompts =
    std::string(kNumberPrompt) + kPasswordPrompt + kSecurityPrompt;
// What a join that is set and ends connected, or not, prints after them.
inline const std::string kJoined = "\nProfile set\nConnected successfully\n";
inline const std::string kNotJoined = "\nProfile set\n\nError connecting network";

// A scratch directory with the world file, the trace and the profile store.
class Session {
 public:
  explicit Session(const nlohmann::json& world);

  testing_support::ProgramRun run(const std::string& input,
                                  const std::map<std::string, std::string>& environment = {}) const;
  // The settings that point the simulated service at this session's files.
  std::map<std::string, std::string> environment() const;
  std::vector<nlohmann::json> trace() const;
  // The operations in the trace, in call order.
  std::vector<std::string> operations() const;
  const std::string& stateDir() const { return stateDir_; }
  const std::string& tracePath() const { return tracePath_; }

 private:
  testing_support::TempDir dir_;
  std::string worldPath_;
  std::string tracePath_;
  std::string stateDir_;
};

}  // namespace dialogue
