// SPDX-License-Identifier: MIT
// A real wpa_supplicant for tests, isolated from the machine's network: its
// own network namespace with a veth pair per interface, the wired driver, a
// temporary configuration file and control directory. Everything goes with
// the object, also when a test fails half-way.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace testing_support {

class SupplicantLab {
 public:
  // Empty when the lab can run here; otherwise why it cannot (for GTEST_SKIP).
  static std::string unavailableReason();

  // One supplicant serving `interfaces`, each with `networks` (network={...}
  // blocks) in its configuration. Check started() before use.
  SupplicantLab(const std::vector<std::string>& interfaces, const std::string& networks);
  ~SupplicantLab();
  SupplicantLab(const SupplicantLab&) = delete;
  SupplicantLab& operator=(const SupplicantLab&) = delete;

  bool started() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  const std::string& controlDir() const { return controlDir_; }
  std::string configPath(const std::string& interface) const;
  // A request of the test's own, over a connection of its own.
  std::string request(const std::string& interface, const std::string& command) const;
  // Ends the supplicant at once, as a crash would (SIGKILL).
  void kill();

 private:
  bool run(const std::vector<std::string>& argv);
  bool waitForSockets(const std::vector<std::string>& interfaces, int watch, int pidfd);

  TempDir dir_;
  std::string controlDir_;
  std::string namespace_;
  bool namespaceMade_ = false;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace testing_support
