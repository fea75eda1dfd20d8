// SPDX-License-Identifier: MIT
// The built-in simulated WLAN service: a world of interfaces and networks
// read from WLAN_SIM_WORLD (or a built-in demo world), a profile store that
// validates what it is given (kept in WLAN_SIM_STATE when that is set), and a
// trace of every call in WLAN_SIM_TRACE.
#pragma once

#include <memory>

#include "wlan/service.h"

namespace wlan::sim {

ResultCode openService(std::unique_ptr<Service>* service);

}  // namespace wlan::sim
