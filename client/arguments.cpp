// SPDX-License-Identifier: MIT
#include "client/arguments.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: wifi-client [--help | --version]\n"
    "\n"
    "Joins a WPA-PSK or WPA2-PSK Wi-Fi network, or leaves it, in a dialogue at\n"
    "the console. Without arguments it lists the networks in range and asks\n"
    "which to join, its passphrase and its security type.\n"
    "\n"
    "It works through NetworkManager, iwd or wpa_supplicant, whichever manages\n"
    "the Wi-Fi, or through a built-in simulated service. Settings that matter\n"
    "(environment):\n"
    "  WLAN_SERVICE             auto (default), networkmanager, iwd,\n"
    "                           wpa_supplicant, or sim for the simulated service\n"
    "  WPA_CTRL_DIR             wpa_supplicant's control directory\n"
    "                           (default /var/run/wpa_supplicant)\n"
    "  WLAN_SCAN_TIMEOUT_MS     bound on a scan, in ms (default 30000)\n"
    "  WLAN_CONNECT_TIMEOUT_MS  bound on a join, in ms (default 30000)\n"
    "  WLAN_SIM_WORLD           the simulated service's world file\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The manual page wifi-client(1) describes the dialogue and every setting.\n";

// A write to standard output that failed (a closed pipe, a full disk) is a
// failure, not an answer.
int flushed() { return std::fflush(stdout) == 0 ? 0 : 1; }

}  // namespace

std::optional<int> answerArguments(int argc, const char* const* argv) {
  if (argc <= 1) return std::nullopt;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return flushed();
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("wifi-client " WIFI_VERSION "\n", stdout);
    return flushed();
  }
  // The first argument that is not understood is the one named.
  int unknown = 1;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0) unknown = 2;
  std::fprintf(stderr,
               "wifi-client: unrecognized argument '%s'\n"
               "Try 'wifi-client --help' for more information.\n",
               argv[unknown]);
  return 2;
}
