// SPDX-License-Identifier: MIT
// The services the program loads from modules: which modules a session
// maps, and what a module that cannot be used makes of the start.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "tests/client/dialogue.h"
#include "tests/support/bound_socket.h"
#include "tests/support/fake_supplicant.h"

namespace {

using testing_support::ProgramRun;
using testing_support::TempDir;

const std::string kNotCreated = dialogue::kStart + "Error code 1062, could not create Handle!";

std::map<std::string, std::string> nothingThere(const TempDir& dir) {
  return {{"WPA_CTRL_DIR", dir.path()},
          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")}};
}

bool mentions(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The dynamic linker's account of every object it maps goes to standard
// error with LD_DEBUG=files.
TEST(ServiceModules, ASessionMapsOnlyTheModuleOfItsService) {
  TempDir dir;
  testing_support::FakeSupplicant supplicant(dir.file("wlan0"),
                                             testing_support::answeringOnlyPing("FAIL\n"));
  ASSERT_TRUE(supplicant.ready());
  struct Case {
    const char* service;  // WLAN_SERVICE, or null for none
    bool simLoaded;
  } cases[] = {{nullptr, false}, {"wpa_supplicant", false}, {"sim", true}};
  for (const Case& c : cases) {
    std::map<std::string, std::string> environment = nothingThere(dir);
    environment["LD_DEBUG"] = "files";
    if (c.service != nullptr) environment["WLAN_SERVICE"] = c.service;
    ProgramRun run = testing_support::runProgram(WIFI_CLIENT_PATH, "3\n", environment);
    std::string name = c.service != nullptr ? c.service : "(automatic)";
    EXPECT_EQ(run.out.rfind(dialogue::kStart + "Handle created!", 0), 0u) << name << run.out;
    EXPECT_EQ(mentions(run.err, "service-modules/sim.so"), c.simLoaded) << name;
    EXPECT_FALSE(mentions(run.err, "dbus.so")) << name;
    EXPECT_FALSE(mentions(run.err, "libsystemd")) << name;
  }
}

// A copy of the program in a directory of its own, with `module` (if any)
// as the one module beside it.
std::string programAlone(const TempDir& dir, const char* moduleName, const char* module) {
  namespace fs = std::filesystem;
  fs::path program = fs::path(dir.path()) / "bin" / "wifi-client";
  fs::create_directories(program.parent_path());
  fs::copy_file(WIFI_CLIENT_PATH, program);
  if (module != nullptr) {
    fs::create_directories(program.parent_path() / "service-modules");
    fs::copy_file(module, program.parent_path() / "service-modules" / moduleName);
  }
  return program;
}

TEST(ServiceModules, AModuleThatCannotBeUsedLeavesItsServiceUnreachable) {
  struct Case {
    const char* service;     // WLAN_SERVICE, or null for none
    const char* module;      // the module put beside the program, if any
    const char* moduleName;  // as which
    bool busThere;
    std::string said;  // the first line on standard error begins so
  } cases[] = {
      {"sim", nullptr, nullptr, false, "wifi-client: cannot load the module sim.so: "},
      {"networkmanager", nullptr, nullptr, false, "wifi-client: cannot load the module dbus.so: "},
      {"iwd", STALE_MODULE_PATH, "dbus.so", false, "wifi-client: cannot load the module "},
      {"sim", STALE_MODULE_PATH, "sim.so", false, "wifi-client: cannot load the module "},
      // The automatic choice goes on to look for the other services.
      {nullptr, nullptr, nullptr, true, "wifi-client: cannot load the module dbus.so: "},
  };
  for (const Case& c : cases) {
    TempDir dir, busDir;
    testing_support::BoundSocket bus(busDir.file("bus"));
    ASSERT_TRUE(bus.bound());
    std::map<std::string, std::string> environment = nothingThere(dir);
    if (c.busThere) environment["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + busDir.file("bus");
    if (c.service != nullptr) environment["WLAN_SERVICE"] = c.service;
    ProgramRun run =
        testing_support::runProgram(programAlone(dir, c.moduleName, c.module), "\n", environment);
    std::string name = c.service != nullptr ? c.service : "(automatic)";
    EXPECT_EQ(run.exitStatus, 0) << name;
    EXPECT_EQ(run.out, kNotCreated) << name;
    std::vector<std::string> said = testing_support::lines(run.err);
    ASSERT_FALSE(said.empty()) << name;
    EXPECT_EQ(said[0].rfind(c.said, 0), 0u) << name << ": " << said[0];
    if (c.module != nullptr) {
      EXPECT_TRUE(mentions(said[0], "built for another version of wifi-client")) << said[0];
    }
    if (c.service != nullptr) {
      EXPECT_EQ(said.size(), 1u) << name << ": " << run.err;
    } else {
      ASSERT_EQ(said.size(), 2u) << run.err;
      EXPECT_EQ(said[1].rfind("wifi-client: no WLAN service found", 0), 0u) << said[1];
    }
  }
}

// A copy of the program as it is installed: bin/wifi-client, and in its
// private library directory the directory named for its version, holding
// `ownModule` as sim.so (unless null). Beside that directory, a module of
// another version in a directory named for it, and one where the modules
// lay before they had a version's directory.
std::string installedAlone(const TempDir& dir, const char* ownModule) {
  namespace fs = std::filesystem;
  fs::path program = fs::path(dir.path()) / "bin" / "wifi-client";
  fs::create_directories(program.parent_path());
  fs::copy_file(WIFI_CLIENT_PATH, program);
  fs::path library = program.parent_path() / INSTALLED_LIBRARY_DIR;
  fs::create_directories(library / "0.0.0-other");
  fs::copy_file(STALE_MODULE_PATH, library / "0.0.0-other" / "sim.so");
  fs::copy_file(STALE_MODULE_PATH, library / "sim.so");
  if (ownModule != nullptr) {
    fs::create_directories(library / WIFI_VERSION);
    fs::copy_file(ownModule, library / WIFI_VERSION / "sim.so");
  }
  return program;
}

TEST(ServiceModules, AnInstalledProgramNeverOpensAnotherVersionsModule) {
  for (const char* ownModule : {SIM_MODULE_PATH, static_cast<const char*>(nullptr)}) {
    TempDir dir;
    std::string program = installedAlone(dir, ownModule);
    std::map<std::string, std::string> environment = nothingThere(dir);
    environment["WLAN_SERVICE"] = "sim";
    environment["LD_DEBUG"] = "files";
    ProgramRun run = testing_support::runProgram(program, "3\n", environment);
    std::string name = ownModule != nullptr ? "own version there" : "own version missing";
    EXPECT_EQ(run.exitStatus, 0) << name;
    std::string own = std::string(INSTALLED_LIBRARY_DIR) + "/" + WIFI_VERSION + "/sim.so";
    if (ownModule != nullptr) {
      EXPECT_EQ(run.out.rfind(dialogue::kStart + "Handle created!", 0), 0u) << run.out;
      EXPECT_TRUE(mentions(run.err, own)) << run.err;
    } else {
      EXPECT_EQ(run.out, kNotCreated);
      EXPECT_TRUE(mentions(run.err, "wifi-client: cannot load the module sim.so: ")) << run.err;
    }
    EXPECT_FALSE(mentions(run.err, "0.0.0-other")) << name;
    EXPECT_FALSE(mentions(run.err, "built for another version")) << name;
    // Only the own version's directory was looked into.
    std::size_t opened = 0;
    for (const std::string& line : testing_support::lines(run.err)) {
      if (mentions(line, "/sim.so")) {
        ++opened;
        EXPECT_TRUE(mentions(line, own)) << line;
      }
    }
    EXPECT_GT(opened, 0u) << name;
  }
}

}  // namespace
