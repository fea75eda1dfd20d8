// SPDX-License-Identifier: MIT
#include "wlan/connman/settings.h"

#include <cstdio>
#include <cstdlib>

#include "wlan/shared/text.h"

namespace wlan::connman {

bool readSettings(Settings* settings) {
  if (const char* dir = std::getenv("CONNMAN_STATE_DIR"); dir != nullptr && *dir != '\0') {
    if (*dir != '/') {
      std::fprintf(stderr, "wifi-client: CONNMAN_STATE_DIR=\"%s\" is not an absolute path\n",
                   printable(dir).c_str());
      return false;
    }
    settings->stateDir = dir;
  }
  return readTimeouts(&settings->timeouts);
}

}  // namespace wlan::connman
