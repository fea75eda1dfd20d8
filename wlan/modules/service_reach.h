// SPDX-License-Identifier: MIT
// How the choice of service reaches the services the program does not hold
// itself: linked in (linked_services.cpp, for harnesses that run the
// services in-process) or loaded from their modules when asked for
// (loaded_services.cpp, the program's way).
#pragma once

#include <memory>

#include "wlan/service.h"

namespace wlan::reach {

ResultCode openSim(std::unique_ptr<Service>* service);

bool networkManagerIsPresent();
ResultCode openNetworkManager(std::unique_ptr<Service>* service);

bool iwdIsPresent();
ResultCode openIwd(std::unique_ptr<Service>* service);

bool connmanIsPresent();
ResultCode openConnman(std::unique_ptr<Service>* service);

}  // namespace wlan::reach
