// SPDX-License-Identifier: MIT
#include "wlan/modules/privileged_run.h"

#include <sys/auxv.h>

#include <cstdio>

namespace wlan {

bool refusePrivilegedRun() {
  if (::getauxval(AT_SECURE) == 0) return false;
  std::fprintf(stderr,
               "wifi-client: will not run setuid, setgid or with file capabilities: access to "
               "the WLAN service is given by group membership or polkit, not by a privileged "
               "program\n");
  return true;
}

}  // namespace wlan
