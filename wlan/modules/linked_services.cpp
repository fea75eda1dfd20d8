// SPDX-License-Identifier: MIT
// Every service linked in: the choice of service calls them directly.
#include "wlan/connman/connman_service.h"
#include "wlan/iwd/iwd_service.h"
#include "wlan/modules/service_reach.h"
#include "wlan/networkmanager/nm_service.h"
#include "wlan/sim/sim_service.h"

namespace wlan::reach {

ResultCode openSim(std::unique_ptr<Service>* service) { return sim::openService(service); }

bool networkManagerIsPresent() { return nm::isPresent(); }
ResultCode openNetworkManager(std::unique_ptr<Service>* service) {
  return nm::openService(service);
}

bool iwdIsPresent() { return iwd::isPresent(); }
ResultCode openIwd(std::unique_ptr<Service>* service) { return iwd::openService(service); }

bool connmanIsPresent() { return connman::isPresent(); }
ResultCode openConnman(std::unique_ptr<Service>* service) { return connman::openService(service); }

}  // namespace wlan::reach
