// SPDX-License-Identifier: MIT
#pragma once

// The program's entry routine: start-up, then the menu loop. Returns the
// process's exit status when start-up fails; otherwise the process ends
// inside the menu loop.
int runClient();
