// SPDX-License-Identifier: MIT
// The services take paths from the environment (the simulated service's
// world and trace, iwd's state directory, wpa_supplicant's control
// directory), as the user running the program gives them. Run with
// privileges that user does not have, the program would read and write
// files for them that they may not.
#pragma once

namespace wlan {

// Whether the program was started with privileges its user does not have:
// setuid, setgid or file capabilities (the kernel's AT_SECURE). If so, says
// on standard error, in one line, that it will not run so.
bool refusePrivilegedRun();

}  // namespace wlan
