// SPDX-License-Identifier: MIT
#include "client/secret.h"

void wipeSecret(void* buffer, std::size_t size) {
  volatile unsigned char* bytes = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}
