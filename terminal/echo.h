// SPDX-License-Identifier: MIT
// Keeps what a person types off the screen while a secret is read.
#pragma once

// Turns off the echo of typed characters when standard input is a terminal
// (the newline still shows, so the dialogue looks as it always does). The
// terminal's settings come back through showTyping, at exit, and on an
// interrupt, quit, hang-up, termination or stop signal. Does nothing for
// input that is not a terminal.
void hideTyping();

// Restores the settings hideTyping changed; does nothing if it changed none.
void showTyping();
