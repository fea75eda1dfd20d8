// SPDX-License-Identifier: MIT
#pragma once

// Menu choice 1: asks for the network number, the passphrase and the
// security type, stores the profile "User_Profile" for that network, checks
// that its access points can be listed, and connects with the profile.
// Always returns to the menu.
void connectToNetwork();
