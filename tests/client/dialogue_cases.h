// SPDX-License-Identifier: MIT
// The end-to-end dialogue cases as tables, so that other tests run every one
// of them too (the secrets test runs each with recognisable passphrases).
#pragma once

#include <iosfwd>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/client/dialogue.h"

namespace dialogue {

// One run of the binary: its world, standard input, and the standard output
// it must print, byte for byte, before exiting with status 0.
struct Case {
  const char* name;
  nlohmann::json world;
  std::string input;
  std::string expected;
  std::map<std::string, std::string> environment = {};
};

void PrintTo(const Case& c, std::ostream* os);

const std::vector<Case>& startUpCases();
const std::vector<Case>& menuCases();
const std::vector<Case>& connectCases();

// HomeNet (WPA2PSK), Cafe&Co (WPAPSK) and Library (WPA2PSK), each with a passphrase.
const std::vector<Network>& threeNetworks();

// The passphrases the cases type that no world holds. A new one goes here,
// so that the secrets test looks for it too.
const std::vector<std::string>& typedOnlyPassphrases();

}  // namespace dialogue
