// SPDX-License-Identifier: MIT
// A private message bus for tests (dbus-daemon with a configuration of the
// test's own), and services started on it in the background.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace testing_support {

// A program running in the background with a pipe from its standard
// output; killed (SIGKILL) and reaped when the object goes, or when the
// process that started it ends.
class Background {
 public:
  Background(const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& environment);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The next line of its standard output, without the line feed; empty when
  // it ended or wrote nothing for `timeoutMs`.
  std::string readLine(int timeoutMs = 10000);
  // Ends it now (SIGKILL) and reaps it.
  void kill();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffered_;
};

// dbus-daemon on a socket in its own directory. Everyone may own any name and
// send anything, except what `denials` (<deny .../> elements of the bus
// configuration) forbids, for the permission cases.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& denials = "");
  // The address for DBUS_SYSTEM_BUS_ADDRESS; empty when the daemon did not
  // start.
  const std::string& address() const { return address_; }
  // Stops the daemon: every connection to it breaks.
  void stop() { daemon_.reset(); }
  pid_t daemonPid() const { return daemon_ ? daemon_->pid() : -1; }

 private:
  TempDir dir_;
  std::unique_ptr<Background> daemon_;
  std::string address_;
};

}  // namespace testing_support
