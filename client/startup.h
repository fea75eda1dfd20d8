// SPDX-License-Identifier: MIT
#pragma once

// Greets the user, opens the WLAN service, lists the interfaces, chooses the
// first, and fetches the visible networks into clientState. On a failure it
// reports the service's code, waits for one character, and returns false.
bool startClient();
