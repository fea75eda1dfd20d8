// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// Overwrites a buffer that held a secret, in a way the compiler keeps.
void wipeSecret(void* buffer, std::size_t size);
