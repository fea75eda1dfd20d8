// SPDX-License-Identifier: MIT
#include "wlan/iwd/settings.h"

namespace wlan::iwd {

bool readSettings(Settings* settings) {
  return readStateDirectory("IWD_STATE_DIR", &settings->stateDir) &&
         readTimeouts(&settings->timeouts);
}

}  // namespace wlan::iwd
