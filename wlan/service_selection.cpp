#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wlan/iwd/iwd_service.h"
#include "wlan/service.h"
#include "wlan/sim/sim_service.h"
#include "wlan/wpa_supplicant/wpa_service.h"

namespace wlan {

ResultCode openSelectedService(std::unique_ptr<Service>* service) {
  const char* name = std::getenv("WLAN_SERVICE");
  if (name == nullptr || *name == '\0' || std::strcmp(name, "sim") == 0) {
    return sim::openService(service);
  }
  if (std::strcmp(name, "wpa_supplicant") == 0) return wpa::openService(service);
  if (std::strcmp(name, "iwd") == 0) return iwd::openService(service);
  std::fprintf(stderr,
               "wifi-client: WLAN_SERVICE=\"%s\" names no WLAN service; accepted: sim (the "
               "default), wpa_supplicant, iwd\n",
               name);
  return kErrorInvalidParameter;
}

}  // namespace wlan
