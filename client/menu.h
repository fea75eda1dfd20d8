// SPDX-License-Identifier: MIT
#pragma once

// Prints the networks and the menu, reads a choice and carries it out, for
// as long as the program runs. Never returns.
[[noreturn]] void runMenuLoop();

void printNetworkList();
void disconnectNetwork();
