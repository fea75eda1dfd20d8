// SPDX-License-Identifier: MIT
// The whole console dialogue with arbitrary bytes as standard input, run
// in-process on the simulated service. Each input is one run of the program:
// it ends where the program would end the process, and every session it
// opened is closed before the next.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/client_state.h"
#include "client/console.h"
#include "client/entry.h"
#include "wlan/service.h"
#include "wlan/sim/sim_service.h"

namespace {

// One network for each way a connect attempt can go: joined, the other
// security, text the profile document must escape, no access points, open,
// ad hoc, an SSID of 32 bytes, one that starts with a zero byte and one
// with a control character.
constexpr char kWorld[] = R"({
  "interfaces": [ { "description": "Fuzzed adapter" }, { "description": "ab" } ],
  "networks": [
    { "ssid": "HomeNet", "signal_quality": 82, "security": "WPA2PSK", "passphrase": "correct horse" },
    { "ssid": "Cafe&Co<>\"'", "signal_quality": 64, "security": "WPAPSK", "passphrase": "espresso shot" },
    { "ssid": "Attic", "signal_quality": 10, "passphrase": "up the stairs", "access_points": 0 },
    { "ssid": "Open Cafe", "signal_quality": 50, "security": "open" },
    { "ssid": "Adhoc", "bss_type": 2, "signal_quality": 30 },
    { "ssid": "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS", "signal_quality": 100, "passphrase": "abcdefgh" },
    { "ssid_hex": "00ff41e9", "signal_quality": 0 },
    { "ssid_hex": "4c61621b", "signal_quality": 0 }
  ]
})";

struct ProgramEnded {};

[[noreturn]] void endRun() { throw ProgramEnded{}; }

void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
}

// A file that lives only in memory, under a path the service can open.
std::string memoryFile(const char* name, const std::string& content) {
  int fd = ::memfd_create(name, 0);
  if (fd < 0) std::abort();
  writeAll(fd, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  return "/proc/self/fd/" + std::to_string(fd);
}

// Puts `fd` in place of `target`.
void replaceDescriptor(int fd, int target) {
  if (fd < 0 || ::dup2(fd, target) < 0) std::abort();
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("WLAN_SIM_WORLD", memoryFile("world.json", kWorld).c_str(), 1);
  // Traced, so the trace's writing sees every SSID and profile the client sends.
  ::setenv("WLAN_SIM_TRACE", "/dev/null", 1);
  ::unsetenv("WLAN_SIM_STATE");
  wlan::overrideServiceOpener(&wlan::sim::openService);
  setProgramEndHandler(&endRun);
  // Standard input is a file in memory that each run rewrites; what the
  // program prints goes nowhere.
  replaceDescriptor(::memfd_create("stdin", 0), STDIN_FILENO);
  replaceDescriptor(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (::ftruncate(STDIN_FILENO, 0) != 0) std::abort();
  writeAll(STDIN_FILENO, data, size);
  // The stream forgets what it buffered and what was pushed back (a seek
  // alone may keep a buffer it thinks still valid), then starts over.
  std::fflush(stdin);
  std::fseek(stdin, 0, SEEK_SET);
  std::clearerr(stdin);

  clientState = ClientState{};
  try {
    runClient();
  } catch (const ProgramEnded&) {
  }
  std::fflush(stdout);
  wlan::closeAllSessions();
  return 0;
}
