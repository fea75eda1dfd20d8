// SPDX-License-Identifier: MIT
// The signals that end a person's session (an interrupt, a hang-up, a
// termination), caught only while the supplicant's configuration differs
// from what it was before an operation (the other networks disabled by a
// join, a network half made by a store) and until what gives it back has
// been sent: then the service gives it back and the program ends as the
// signal would have ended it. A second signal ends it at once. Outside
// those spans the signals keep whatever disposition the program gave them.
#pragma once

namespace wlan::wpa::interruption {

// Catches the signals, once for any number of holds; the dispositions
// before the first hold come back with the last release.
void hold();
void release();
// The signal caught since the first hold, 0 when none.
int caught();
// Readable once a signal has been caught: a wait polls it beside the
// supplicant's sockets. -1 when nothing is held.
int descriptor();
// Ends the program as the caught signal does by default (its exit status
// names the signal). From any thread.
[[noreturn]] void endAsSignalled();

}  // namespace wlan::wpa::interruption
