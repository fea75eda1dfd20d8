// SPDX-License-Identifier: MIT
// The program refuses to run setuid or setgid: the paths its services take
// from the environment would let any user read and write root's files.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/client/dialogue.h"

namespace {

using testing_support::ProgramRun;
using testing_support::TempDir;

// Runs `program` as nobody (uid and gid 65534, no other groups). Under the
// sanitizers, without the leak check at exit: it cannot stop the threads of
// a process the kernel made undumpable, as it does a setuid or setgid one.
ProgramRun runAsNobody(const std::string& program, const std::string& input) {
  return testing_support::runCommand(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program}, input,
      {{"WLAN_SERVICE", "sim"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
}

// The modes tried. The sanitizers read that setting from /proc/self/environ,
// which a process setgid alone may not read when another user runs it: the
// leak check then fails at exit, so that mode is left to a build without them.
std::vector<mode_t> privilegedModes() {
#ifdef WIFI_SANITIZED
  return {04755, 06755};
#else
  return {04755, 02755, 06755};
#endif
}

TEST(PrivilegedRun, ASetuidOrSetgidCopyRefusesToRunForAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a setuid copy owned by root";
  if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
    GTEST_SKIP() << "no_new_privs is set here, so the kernel ignores setuid and setgid bits";
  }
  TempDir dir;
  struct statvfs mount {};
  ASSERT_EQ(statvfs(dir.path().c_str(), &mount), 0);
  if ((mount.f_flag & ST_NOSUID) != 0) {
    GTEST_SKIP() << dir.path() << " is on a file system mounted nosuid";
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string program = dir.file("wifi-client");
  std::filesystem::copy_file(WIFI_CLIENT_PATH, program);
  ASSERT_EQ(chown(program.c_str(), 0, 0), 0);

  // Without the bits it runs for nobody as for anyone (here without its
  // modules, so the simulated service cannot be opened).
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  ProgramRun plain = runAsNobody(program, "\n");
  if (plain.exitStatus != 0 || plain.out.rfind(dialogue::kStart, 0) != 0) {
    GTEST_SKIP() << "cannot run a program as nobody here: " << plain.err;
  }

  for (mode_t mode : privilegedModes()) {
    ASSERT_EQ(chmod(program.c_str(), mode), 0);
    ProgramRun run = runAsNobody(program, "\n");
    EXPECT_EQ(run.exitStatus, 1) << std::oct << mode;
    EXPECT_EQ(run.out, "") << std::oct << mode;
    std::vector<std::string> said = testing_support::lines(run.err);
    ASSERT_EQ(said.size(), 1u) << std::oct << mode << ": " << run.err;
    EXPECT_EQ(said[0].rfind("wifi-client: ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find("group membership or polkit"), std::string::npos) << said[0];
  }
}

}  // namespace
