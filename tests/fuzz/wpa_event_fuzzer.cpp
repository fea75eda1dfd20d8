// SPDX-License-Identifier: MIT
// The reader of wpa_supplicant's event messages, on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wlan/wpa_supplicant/event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view message(reinterpret_cast<const char*>(data), size);
  wlan::wpa::Event event = wlan::wpa::parseEvent(message);
  // The values are single words of the message, fit for one line of text.
  for (const std::string& word : {event.reason, event.status}) {
    if (word.size() > size || word.find_first_of(" ]\n") != std::string::npos) std::abort();
  }
  if (event.networkId < -1) std::abort();
  return 0;
}
