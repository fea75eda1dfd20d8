// SPDX-License-Identifier: MIT
// Stack memory that a call handling the passphrase left behind. What a
// service copies there (a register saved while the dynamic linker binds a
// library function at its first call, say) stays after the call returns,
// below the caller's frame, until something else happens to overwrite it.
#pragma once

namespace wlan {

// Zeroes the stack below the caller's frame, as deep as the services'
// calls reach.
void wipeStackBelow();

}  // namespace wlan
