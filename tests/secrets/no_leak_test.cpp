// SPDX-License-Identifier: MIT
// No passphrase leaves the service's own store. Every end-to-end case of the
// suite runs again with each of its passphrases (those of its world and
// those it types) replaced by a recognisable stand-in of the same length,
// spaces in the same places, so that the case runs exactly as before and
// prints what it expects. The stand-ins, whole or in part, must then appear
// nowhere: not on standard output or standard error, not in the trace, not
// in any other file the run leaves beside the world file and the profile
// store. On wpa_supplicant, the supplicant is to get the key derived from
// the passphrase and never the passphrase itself, so what it received (all
// its configuration could hold) must not hold the stand-in, and the key
// must not reach the output either.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/client/dialogue_cases.h"
#include "tests/faults/sim_fault_cases.h"
#include "tests/faults/wpa_fault_cases.h"
#include "wlan/shared/psk.h"

namespace {

using dialogue::Case;

// Made for its case: `standIn` replaces `passphrase` wherever it appears.
struct Secret {
  std::string passphrase;
  std::string standIn;
};

std::string standInFor(const std::string& passphrase, std::size_t index) {
  const std::string pattern = std::string(1, static_cast<char>('A' + index)) + "-SeCrEt-";
  std::string text;
  for (std::size_t i = 0; i < passphrase.size(); ++i) {
    text.push_back(passphrase[i] == ' ' ? ' ' : pattern[i % pattern.size()]);
  }
  return text;
}

std::string replacedAll(std::string text, const Secret& secret) {
  for (std::size_t at = text.find(secret.passphrase); at != std::string::npos;
       at = text.find(secret.passphrase, at + secret.standIn.size())) {
    text.replace(at, secret.passphrase.size(), secret.standIn);
  }
  return text;
}

// The case's passphrases, longest first so that one holding another is
// replaced whole.
std::vector<Secret> secretsOf(const Case& c) {
  std::vector<std::string> passphrases = dialogue::typedOnlyPassphrases();
  for (const nlohmann::json& network : c.world.value("networks", nlohmann::json::array())) {
    if (network.contains("passphrase")) passphrases.push_back(network["passphrase"]);
  }
  std::sort(passphrases.begin(), passphrases.end(), [](const auto& a, const auto& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  passphrases.erase(std::unique(passphrases.begin(), passphrases.end()), passphrases.end());
  std::vector<Secret> secrets;
  for (const std::string& p : passphrases) secrets.push_back({p, standInFor(p, secrets.size())});
  return secrets;
}

Case withStandIns(Case c, const std::vector<Secret>& secrets) {
  if (c.world.contains("networks")) {
    for (nlohmann::json& network : c.world["networks"]) {
      if (!network.contains("passphrase")) continue;
      for (const Secret& s : secrets) {
        if (network["passphrase"] == s.passphrase) network["passphrase"] = s.standIn;
      }
    }
  }
  for (const Secret& s : secrets) c.input = replacedAll(c.input, s);
  return c;
}

// Whether `text` holds the stand-in or any six characters of it in a row:
// a secret cut short has leaked too.
bool holds(const std::string& text, const std::string& standIn) {
  std::size_t piece = std::min<std::size_t>(6, standIn.size());
  for (std::size_t at = 0; at + piece <= standIn.size(); ++at) {
    if (text.find(standIn.substr(at, piece)) != std::string::npos) return true;
  }
  return false;
}

// Every file the run left outside the world file and the profile store.
std::vector<std::string> filesOutsideTheStore(const dialogue::Session& session) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  fs::path dir = fs::path(session.tracePath()).parent_path();
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == fs::path(session.stateDir())) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file() && it->path().filename() != "world.json") {
      found.push_back(it->path().string());
    }
  }
  return found;
}

class NoLeak : public ::testing::TestWithParam<Case> {};

TEST_P(NoLeak, PassphrasesStayInTheStore) {
  std::vector<Secret> secrets = secretsOf(GetParam());
  Case c = withStandIns(GetParam(), secrets);
  dialogue::Session session(c.world);
  testing_support::ProgramRun run = session.run(c.input, c.environment);
  EXPECT_EQ(run.exitStatus, 0);
  // Not EXPECT_EQ: a failure would print the output, and with it what leaked.
  EXPECT_TRUE(run.out == c.expected) << "the case no longer prints what it expects";

  struct Place {
    std::string name;
    std::string text;
  };
  std::vector<Place> places = {{"standard output", run.out}, {"standard error", run.err}};
  for (const std::string& file : filesOutsideTheStore(session)) {
    places.push_back({file, testing_support::readFile(file)});
  }
  // Where a profile was stored, it holds a stand-in: the passphrases the
  // service saw were replaced, so their absence elsewhere means something.
  std::error_code none;
  for (const auto& stored : std::filesystem::directory_iterator(session.stateDir(), none)) {
    std::string document = testing_support::readFile(stored.path().string());
    EXPECT_TRUE(
        std::any_of(secrets.begin(), secrets.end(),
                    [&](const Secret& s) { return document.find(s.standIn) != std::string::npos; }))
        << stored.path().filename() << " holds no stand-in";
  }

  for (const Place& place : places) {
    for (std::size_t i = 0; i < secrets.size(); ++i) {
      EXPECT_FALSE(holds(place.text, secrets[i].standIn))
          << "passphrase " << i << " (of " << secrets[i].standIn.size() << " characters) is in "
          << place.name;
    }
  }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(StartUp, NoLeak, ::testing::ValuesIn(dialogue::startUpCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Menu, NoLeak, ::testing::ValuesIn(dialogue::menuCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Connect, NoLeak, ::testing::ValuesIn(dialogue::connectCases()), caseName);
INSTANTIATE_TEST_SUITE_P(SimFaults, NoLeak, ::testing::ValuesIn(faults::simFaultDialogues()),
                         caseName);

using faults::WpaFault;

class NoLeakOnSupplicant : public ::testing::TestWithParam<WpaFault> {};

TEST_P(NoLeakOnSupplicant, OnlyTheDerivedKeyReachesTheSupplicant) {
  const WpaFault& fault = GetParam();
  const Secret secret{faults::kWpaPassphrase, standInFor(faults::kWpaPassphrase, 0)};
  faults::WpaRun result = faults::runOnSupplicant(fault, replacedAll(fault.input, secret));
  EXPECT_EQ(result.run.exitStatus, 0);
  EXPECT_TRUE(result.run.out == fault.expected) << "the case no longer prints what it expects";
  std::string key = wlan::derivePsk(secret.standIn, "HomeNet");
  ASSERT_EQ(key.size(), 64u);

  for (const auto& [name, text] : {std::pair{"standard output", result.run.out},
                                   std::pair{"standard error", result.run.err}}) {
    EXPECT_FALSE(holds(text, secret.standIn)) << "the passphrase is in " << name;
    EXPECT_FALSE(holds(text, key)) << "the derived key is in " << name;
  }
  const std::string setKey = "SET_NETWORK 0 psk ";
  bool keySent = false;
  for (const std::string& request : result.requests) {
    EXPECT_FALSE(holds(request, secret.standIn)) << "the supplicant got the passphrase";
    if (request.rfind(setKey, 0) == 0) {
      keySent = true;
      EXPECT_TRUE(request == setKey + key) << "the supplicant got a key not derived from it";
    }
  }
  // A stored profile went to the supplicant as its key.
  EXPECT_EQ(keySent, fault.expected.find("\nProfile set\n") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(WpaFaults, NoLeakOnSupplicant,
                         ::testing::ValuesIn(faults::wpaFaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
