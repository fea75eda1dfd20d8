#include <cstdlib>

#include "client/entry.h"
#include "wlan/privileged_run.h"

int main() {
  if (wlan::refusePrivilegedRun()) return EXIT_FAILURE;
  return runClient();
}
