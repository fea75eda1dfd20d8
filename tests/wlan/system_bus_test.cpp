// SPDX-License-Identifier: MIT
// Whether the automatic choice may load the D-Bus services: only when the
// system bus's address could lead somewhere.
#include "wlan/modules/system_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/bound_socket.h"
#include "tests/support/run_program.h"

namespace {

TEST(SystemBus, MayBeThereOnlyWhereAnAddressCouldLead) {
  testing_support::TempDir dir;
  testing_support::BoundSocket socket(dir.file("bus"));
  ASSERT_TRUE(socket.bound());
  std::string plainFile = dir.write("file", "");
  std::string bus = "unix:path=" + dir.file("bus");
  std::string missing = "unix:path=" + dir.file("missing");
  std::string escaped = dir.file("bus");
  escaped.replace(escaped.rfind('/'), 1, "%2F");  // the last slash written as %2F

  struct Case {
    std::string address;
    bool mayBeThere;
  } cases[] = {
      {bus, true},
      {bus + ",guid=0123456789abcdef0123456789abcdef", true},
      {"unix:path=" + escaped, true},
      {missing, false},
      {missing + ",guid=0123456789abcdef0123456789abcdef", false},
      {"unix:path=" + plainFile, false},
      {missing + ";" + bus, true},
      {missing + ";" + missing + "2", false},
      // What cannot be looked for without a connection is left to sd-bus.
      {missing + ";unix:abstract=/tmp/dbus-test", true},
      {"tcp:host=localhost,port=1", true},
      {"unix:path=" + dir.file("missing%2"), true},
      {"unix:path=", true},
      {"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wlan::modules::systemBusMayBeThere(c.address.c_str()), c.mayBeThere) << c.address;
  }
}

}  // namespace
