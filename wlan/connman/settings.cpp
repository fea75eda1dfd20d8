// SPDX-License-Identifier: MIT
#include "wlan/connman/settings.h"

namespace wlan::connman {

// Reads the state directory first; if that fails, the timeouts are not read.
bool readSettings(Settings* settings) {
  return readStateDirectory("CONNMAN_STATE_DIR", &settings->stateDir) &&
         readTimeouts(&settings->timeouts);
}

}  // namespace wlan::connman
