// The WLAN service over wpa_supplicant's control interface, one control
// socket per interface in WPA_CTRL_DIR.
#pragma once

#include <memory>

#include "wlan/service.h"

namespace wlan::wpa {

ResultCode openService(std::unique_ptr<Service>* service);

}  // namespace wlan::wpa
