// SPDX-License-Identifier: MIT
// The profile store: what is stored, replaced and refused, that names
// cannot reach outside the state directory, and what persists.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "tests/sim/sim_fixture.h"

namespace {

// Every object synced in this process, in order, as (device, inode): the
// service's fsync calls land here, on their way to the kernel.
std::vector<std::pair<dev_t, ino_t>> synced;

}  // namespace

extern "C" int fsync(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0) synced.emplace_back(status.st_dev, status.st_ino);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace sim_test {
namespace {

namespace fs = std::filesystem;
using testing_support::lines;
using testing_support::readFile;

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::pair<dev_t, ino_t> identity(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return {status.st_dev, status.st_ino};
}

// Runs `body` in a child process and gives its exit status, or -1 when it
// did not end within 10 s (it is killed then): for what might hang.
int exitStatusInAChild(const std::function<int()>& body) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    int code = body();
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(ends[1]);
  pollfd end{ends[0], POLLIN, 0};  // the pipe closes when the child ends
  bool ended = ::poll(&end, 1, 10000) == 1;
  ::close(ends[0]);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned mode(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST_F(SimTest, StoresReplacesAndKeepsWithoutOverwrite) {
  useWorld();
  open();
  ReasonCode reason = 1;
  ASSERT_EQ(setProfile("Mine", "HomeNet", "WPA2PSK", "correct horse", &reason), kSuccess);
  EXPECT_EQ(reason, 0u);
  // Replaced: the same name now means the other network.
  ASSERT_EQ(setProfile("Mine", "OldNet", "WPAPSK", "old but gold", &reason), kSuccess);
  EXPECT_EQ(reason, 0u);
  EXPECT_EQ(connect(u"Mine"), kSuccess);

  CapturedStderr err;
  EXPECT_EQ(setProfile("Mine", "HomeNet", "WPA2PSK", "correct horse", &reason, false),
            kErrorBadProfile);
  EXPECT_EQ(reason, wlan::kReasonProfileExists);
  EXPECT_EQ(redacted(err.text()),
            "wifi-client: the WLAN service refused the profile: a profile named "
            "\"Mine\" is already stored\n");
  EXPECT_EQ(connect(u"Mine"), kSuccess);  // still OldNet's
  EXPECT_EQ(setProfile("Other", "HomeNet", "WPA2PSK", "correct horse", &reason, false), kSuccess);
  EXPECT_EQ(reason, 0u);
}

TEST_F(SimTest, RefusedDocumentStoresNothing) {
  useWorld();
  std::string state = useState();
  open();
  ReasonCode reason = 1;
  ASSERT_EQ(setProfile("Mine", "HomeNet", "WPA2PSK", "correct horse", &reason), kSuccess);
  std::string stored = readFile(state + "/Mine.xml");

  struct Case {
    const char* what;
    std::u16string document;
    ReasonCode reason;
  };
  std::u16string broken = profileDocument("Mine", "HomeNet", "WPA2PSK", "wrong horse");
  broken.resize(broken.size() - 1);  // the root's end tag cut short
  const Case cases[] = {
      {"short passphrase", profileDocument("Mine", "HomeNet", "WPA2PSK", "short"),
       wlan::kReasonInvalidKeyMaterial},
      {"unsupported authentication", profileDocument("Mine", "HomeNet", "WPA", "wrong horse"),
       wlan::kReasonUnsupportedSecurity},
      {"not well-formed", broken, wlan::kReasonNotWellFormed},
      {"a new name, refused", profileDocument("Fresh", "HomeNet", "WEP", "wrong horse"),
       wlan::kReasonUnsupportedSecurity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedStderr err;
    EXPECT_EQ(setProfile(c.document, &reason), kErrorBadProfile);
    EXPECT_EQ(reason, c.reason);
    std::string text = err.text();
    EXPECT_EQ(text.rfind("wifi-client: the WLAN service refused the profile: ", 0), 0u)
        << redacted(text);
    EXPECT_EQ(lines(text).size(), 1u) << redacted(text);
    EXPECT_TRUE(holdsNoSecret(text));
  }
  EXPECT_TRUE(readFile(state + "/Mine.xml") == stored);
  EXPECT_EQ(entries(state), std::vector<std::string>{"Mine.xml"});
  EXPECT_EQ(connect(u"Mine"), kSuccess);  // the first document still stands
  EXPECT_EQ(connect(u"Fresh"), kErrorNotFound);
}

TEST_F(SimTest, SetProfileReasonCodeRefusesEveryProfile) {
  useWorld(R"({"interfaces":[{"description":"a"}],
               "networks":[{"ssid":"HomeNet","signal_quality":50}],
               "set_profile_reason_code":524390})");
  open();
  ReasonCode reason = 0;
  CapturedStderr err;
  EXPECT_EQ(setProfile("Mine", "HomeNet", "WPA2PSK", "correct horse", &reason), kErrorBadProfile);
  EXPECT_EQ(reason, 524390u);
  EXPECT_EQ(lines(err.text()).size(), 1u);
  EXPECT_EQ(connect(u"Mine"), kErrorNotFound);
}

TEST_F(SimTest, HostileProfileNamesAreRefusedAndWriteNothing) {
  useWorld();
  std::string state = useState("box/state");
  open();
  const std::string hostile[] = {
      "../x",
      "a/b",
      "..",
      ".",
      ".hidden",
      "/etc/passwd",
      "tab\tname",
      "line\nbreak",
      std::string("c1\x85", 3),
      std::string(252, 'n'),  // "<name>.xml" would be 256 bytes
  };
  for (const std::string& name : hostile) {
    SCOPED_TRACE(name);
    ReasonCode reason = 0;
    CapturedStderr err;
    EXPECT_EQ(setProfile(name, "HomeNet", "WPA2PSK", "correct horse", &reason), kErrorBadProfile);
    EXPECT_EQ(reason, wlan::kReasonInvalidProfileName);
    EXPECT_EQ(lines(err.text()).size(), 1u);
  }
  EXPECT_EQ(entries(state), std::vector<std::string>{});
  EXPECT_EQ(entries(dir.file("box")), std::vector<std::string>{"state"});
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"box", "world.json"}));

  // The longest plain name, and one beyond ASCII: stored as UTF-8 file names.
  ReasonCode reason = 1;
  EXPECT_EQ(setProfile(std::string(251, 'n'), "HomeNet", "WPA2PSK", "correct horse", &reason),
            kSuccess);
  EXPECT_EQ(setProfile("Caf\xe9", "HomeNet", "WPA2PSK", "correct horse", &reason), kSuccess);
  EXPECT_EQ(entries(state),
            (std::vector<std::string>{"Caf\xc3\xa9.xml", std::string(251, 'n') + ".xml"}));
  EXPECT_EQ(connect(u"Caf\u00e9"), kSuccess);
}

TEST_F(SimTest, ProfilesPersistInPrivateFiles) {
  useWorld();
  std::string state = useState("missing/parent/state");
  open();
  ReasonCode reason = 1;
  std::u16string document = profileDocument("Mine", "Cafe & Bakery", "WPA2PSK", "croissant&tea");
  ASSERT_EQ(setProfile(document, &reason), kSuccess);
  EXPECT_EQ(mode(dir.file("missing")), 0700u);
  EXPECT_EQ(mode(state), 0700u);
  EXPECT_EQ(mode(state + "/Mine.xml"), 0600u);
  EXPECT_TRUE(readFile(state + "/Mine.xml") == wlan::documentToUtf8(document.c_str()));
  EXPECT_EQ(entries(state), std::vector<std::string>{"Mine.xml"});  // no temporary left

  // What a second run finds: the stored profile, beside files it ignores.
  std::string outside = dir.write("outside.txt", "untouched");
  fs::create_symlink(outside, state + "/Linked.xml");
  std::ofstream(state + "/Junk.xml") << "<not a profile";
  std::ofstream(state + "/notes.txt") << "not a profile either";
  useWorld(R"({"interfaces":[{"description":"a"}],
               "networks":[{"ssid":"Cafe & Bakery","signal_quality":50,"passphrase":"croissant&tea"}]})");
  {
    CapturedStderr err;
    open();
    std::string text = err.text();
    EXPECT_EQ(lines(text).size(), 2u) << redacted(text);  // Junk.xml and Linked.xml
    EXPECT_NE(text.find("Junk.xml"), std::string::npos) << redacted(text);
  }
  EXPECT_EQ(connect(u"Mine"), kSuccess);
  EXPECT_EQ(connect(u"Linked"), kErrorNotFound);

  // Storing over a planted link replaces the link, not what it points at.
  ASSERT_EQ(setProfile("Linked", "Cafe & Bakery", "WPA2PSK", "croissant&tea", &reason), kSuccess);
  EXPECT_EQ(readFile(outside), "untouched");
  EXPECT_FALSE(fs::is_symlink(state + "/Linked.xml"));
  EXPECT_EQ(mode(state + "/Linked.xml"), 0600u);
}

TEST_F(SimTest, StateThatIsNotADirectoryFailsTheOpen) {
  useWorld();
  std::string state = dir.write("plain-file", "x");
  ::setenv("WLAN_SIM_STATE", state.c_str(), 1);
  CapturedStderr err;
  EXPECT_EQ(openHandle(), kErrorServiceNotActive);
  std::string text = err.text();
  EXPECT_EQ(redacted(text),
            "wifi-client: WLAN_SIM_STATE: cannot open \"" + state + "\": Not a directory\n");
}

TEST_F(SimTest, AFifoInTheStateDirectoryIsPassedOver) {
  useWorld();
  std::string state = useState();
  ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((state + "/Stuck.xml").c_str(), 0600), 0);
  CapturedStderr err;
  EXPECT_EQ(exitStatusInAChild([this] { return openHandle() == kSuccess ? 0 : 1; }), 0)
      << "opening the service hung or failed";
  EXPECT_EQ(err.text(), "wifi-client: WLAN_SIM_STATE: ignoring \"" + state +
                            "/Stuck.xml\": not a regular file\n");
}

TEST_F(SimTest, AStoredProfileIsSyncedWithItsDirectory) {
  useWorld();
  std::string state = useState();
  open();
  synced.clear();
  ReasonCode reason = 1;
  ASSERT_EQ(setProfile("Mine", "HomeNet", "WPA2PSK", "correct horse", &reason), kSuccess);
  // The file first, then the directory that now names it.
  ASSERT_EQ(synced.size(), 2u);
  EXPECT_EQ(synced[0], identity(state + "/Mine.xml"));
  EXPECT_EQ(synced[1], identity(state));
}

// Anyone else who can change the directory could plant or remove profiles.
TEST_F(SimTest, AStateDirectoryOthersMayChangeFailsTheOpen) {
  useWorld();
  std::string state = useState();
  ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
  const struct {
    mode_t mode;
    bool usable;
  } cases[] = {{0700, true},  {0500, true},  {0750, true},  {0755, true},
               {0770, false}, {0702, false}, {0777, false}, {01777, false}};
  for (const auto& c : cases) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(c.mode));
    SCOPED_TRACE(octal);
    ASSERT_EQ(::chmod(state.c_str(), c.mode), 0);
    CapturedStderr err;
    EXPECT_EQ(openHandle(), c.usable ? kSuccess : kErrorServiceNotActive);
    EXPECT_EQ(err.text(), c.usable
                              ? std::string()
                              : "wifi-client: WLAN_SIM_STATE: \"" + state +
                                    "\" is writable by its group or others (mode " + octal + ")\n");
  }
  ::chmod(state.c_str(), 0700);
}

TEST_F(SimTest, AStateDirectoryOfAnotherUserFailsTheOpen) {
  useWorld();
  std::string state = "/";  // root's, for a user who is not root
  if (::geteuid() == 0) {
    state = useState();
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
  }
  ::setenv("WLAN_SIM_STATE", state.c_str(), 1);
  struct stat status {};
  ASSERT_EQ(::stat(state.c_str(), &status), 0);
  CapturedStderr err;
  EXPECT_EQ(openHandle(), kErrorServiceNotActive);
  EXPECT_EQ(err.text(), "wifi-client: WLAN_SIM_STATE: \"" + state + "\" is owned by uid " +
                            std::to_string(status.st_uid) + ", not by this user (uid " +
                            std::to_string(::geteuid()) + ")\n");
}

// A write cut short leaves its temporary file, which holds the passphrase.
TEST_F(SimTest, TemporaryFilesLeftByAnEndedWriterAreRemoved) {
  useWorld();
  std::string state = useState();
  ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  std::string leftDocument =
      wlan::documentToUtf8(profileDocument("Mine", "HomeNet", "WPA2PSK", "correct horse").c_str());
  const std::string crashed = ".tmp-" + std::to_string(ended) + "-1";
  const std::string ofThisId = ".tmp-" + std::to_string(::getpid()) + "-3";
  const std::string running = ".tmp-" + std::to_string(::getppid()) + "-2";
  const std::string notOurs = ".tmp-notes";
  for (const std::string& name : {crashed, ofThisId, running, notOurs}) {
    std::ofstream(state + "/" + name) << leftDocument;
  }
  CapturedStderr err;
  open();
  EXPECT_EQ(err.text(), "");
  // The writer that still runs keeps its file.
  EXPECT_EQ(entries(state), (std::vector<std::string>{running, notOurs}));
  EXPECT_EQ(connect(u"Mine"), kErrorNotFound);
}

}  // namespace
}  // namespace sim_test
