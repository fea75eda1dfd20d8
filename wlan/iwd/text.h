// Text for lines on standard error.
#pragma once

#include <string>
#include <string_view>

namespace wlan::iwd {

// Printable ASCII as it is, other bytes (and '\') as \xHH.
std::string printable(std::string_view bytes);

}  // namespace wlan::iwd
