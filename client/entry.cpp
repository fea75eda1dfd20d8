// SPDX-License-Identifier: MIT
#include "client/entry.h"

#include "client/menu.h"
#include "client/startup.h"

int runClient() {
  if (!startClient()) return 0;
  runMenuLoop();
}
