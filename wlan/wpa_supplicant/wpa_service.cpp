#include "wlan/wpa_supplicant/wpa_service.h"

#include <cstdio>

namespace wlan::wpa {

ResultCode openService(std::unique_ptr<Service>*) {
  std::fprintf(stderr, "wifi-client: the wpa_supplicant WLAN service is not built yet\n");
  return kErrorNotSupported;
}

}  // namespace wlan::wpa
