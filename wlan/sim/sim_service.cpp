// SPDX-License-Identifier: MIT
// Opening the simulated service: the trace first (so even a failed open is
// traced), then the world, the world's own failure for WlanOpenHandle, and
// last the profile store.
#include "wlan/sim/sim_service.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "wlan/sim/profile_store.h"
#include "wlan/sim/simulator.h"
#include "wlan/sim/text.h"
#include "wlan/sim/trace.h"
#include "wlan/sim/world.h"

namespace wlan::sim {

namespace {

// The result of every open that the service's own settings make fail.
constexpr ResultCode kSettingsFailed = kErrorServiceNotActive;

// An empty setting counts as unset, as an empty WLAN_SERVICE does.
const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

ResultCode openService(std::unique_ptr<Service>* service) {
  std::string error;
  Trace trace;
  if (const char* path = setting("WLAN_SIM_TRACE"); path && !trace.open(path, &error)) {
    std::fprintf(stderr, "wifi-client: WLAN_SIM_TRACE file %s cannot be opened: %s\n",
                 inQuotes(path).c_str(), error.c_str());
    return kSettingsFailed;
  }
  auto opened = [&trace](ResultCode result) {
    trace.write({{"op", "WlanOpenHandle"}, {"result", result}});
    return result;
  };

  World world;
  if (const char* path = setting("WLAN_SIM_WORLD")) {
    if (!loadWorldFile(path, &world, &error)) {
      std::fprintf(stderr, "wifi-client: WLAN_SIM_WORLD file %s %s\n", inQuotes(path).c_str(),
                   error.c_str());
      return opened(kSettingsFailed);
    }
  } else if (error = parseWorld(demoWorldJson(), &world); !error.empty()) {
    std::fprintf(stderr, "wifi-client: the built-in demo world %s\n", error.c_str());
    return opened(kSettingsFailed);
  }

  if (auto failed = world.fail.find("WlanOpenHandle"); failed != world.fail.end()) {
    std::fprintf(stderr,
                 "wifi-client: WlanOpenHandle fails with %u, as the world's \"fail\" says\n",
                 failed->second);
    return opened(failed->second);
  }

  ProfileStore store;
  if (const char* path = setting("WLAN_SIM_STATE"); path && !store.open(path, &error)) {
    std::fprintf(stderr, "wifi-client: WLAN_SIM_STATE: %s\n", error.c_str());
    return opened(kSettingsFailed);
  }

  opened(kSuccess);  // before the trace moves into the service
  *service = std::make_unique<Simulator>(std::move(world), std::move(store), std::move(trace));
  return kSuccess;
}

}  // namespace wlan::sim
