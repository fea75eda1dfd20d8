// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wlan/modules/service_reach.h"
#include "wlan/service.h"
#include "wlan/sim/text.h"
#include "wlan/wpa_supplicant/wpa_service.h"

namespace wlan {

namespace {

// The real services, in the order the automatic choice tries them: the one
// that manages the device's Wi-Fi on most systems comes first. ConnMan comes
// after iwd, which it may run over (then iwd itself is the way in: ConnMan
// cannot hand iwd a derived key), and before wpa_supplicant, which it runs
// over: a control socket of the supplicant's beside ConnMan is not for the
// client to change networks behind ConnMan's back.
struct RealService {
  const char* name;       // the WLAN_SERVICE value that selects it
  const char* lookedFor;  // what the automatic choice looked for, when nothing was found
  bool (*isPresent)();    // quick and silent
  ServiceOpener open;
};

constexpr RealService kRealServices[] = {
    {"networkmanager", "NetworkManager managing a Wi-Fi device on the system bus",
     reach::networkManagerIsPresent, reach::openNetworkManager},
    {"iwd", "iwd on the system bus", reach::iwdIsPresent, reach::openIwd},
    {"connman", "ConnMan with Wi-Fi on the system bus", reach::connmanIsPresent,
     reach::openConnman},
    {"wpa_supplicant", "a wpa_supplicant control socket in WPA_CTRL_DIR", wpa::isPresent,
     wpa::openService},
};

ResultCode openAutomatically(std::unique_ptr<Service>* service) {
  for (const RealService& real : kRealServices) {
    if (real.isPresent()) return real.open(service);
  }
  std::string lookedFor;
  for (const RealService& real : kRealServices) {
    if (!lookedFor.empty()) lookedFor += ", ";
    lookedFor += real.lookedFor;
  }
  std::fprintf(stderr,
               "wifi-client: no WLAN service found (looked for %s); WLAN_SERVICE=sim runs the "
               "simulated service\n",
               lookedFor.c_str());
  return kErrorServiceNotActive;
}

}  // namespace

ResultCode openSelectedService(std::unique_ptr<Service>* service) {
  const char* name = std::getenv("WLAN_SERVICE");
  if (name == nullptr || *name == '\0' || std::strcmp(name, "auto") == 0) {
    return openAutomatically(service);
  }
  if (std::strcmp(name, "sim") == 0) return reach::openSim(service);
  std::string accepted = "auto (the default), sim";
  for (const RealService& real : kRealServices) {
    if (std::strcmp(name, real.name) == 0) return real.open(service);
    accepted += ", ";
    accepted += real.name;
  }
  std::fprintf(stderr, "wifi-client: WLAN_SERVICE=%s names no WLAN service; accepted: %s\n",
               sim::inQuotes(name).c_str(), accepted.c_str());
  return kErrorInvalidParameter;
}

}  // namespace wlan
