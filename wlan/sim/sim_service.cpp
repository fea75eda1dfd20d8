#include "wlan/sim/sim_service.h"

#include <cstdio>

namespace wlan::sim {

ResultCode openService(std::unique_ptr<Service>*) {
  std::fprintf(stderr, "wifi-client: the simulated WLAN service is not built yet\n");
  return kErrorNotSupported;
}

}  // namespace wlan::sim
