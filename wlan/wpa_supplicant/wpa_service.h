// SPDX-License-Identifier: MIT
// The WLAN service over wpa_supplicant's control interface, one control
// socket per interface in WPA_CTRL_DIR.
#pragma once

#include <memory>

#include "wlan/service.h"

namespace wlan::wpa {

ResultCode openService(std::unique_ptr<Service>* service);

// Whether the control directory (WPA_CTRL_DIR or the default) holds an
// interface socket: quick, and silent.
bool isPresent();

}  // namespace wlan::wpa
