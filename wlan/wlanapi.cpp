// SPDX-License-Identifier: MIT
// The seven operations: argument checks common to every service, then the
// call forwarded to the service behind the handle.
#include "wlan/wlanapi.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "wlan/service.h"
#include "wlan/shared/stack_wipe.h"

struct WlanSession {
  std::unique_ptr<wlan::Service> service;
};

namespace {

wlan::ServiceOpener serviceOpener = nullptr;

// Handles are never closed by the client, so sessions live until exit.
std::vector<std::unique_ptr<WlanSession>>& sessions() {
  static std::vector<std::unique_ptr<WlanSession>> all;
  return all;
}

wlan::Service* serviceOf(WlanHandle handle) {
  auto& all = sessions();
  auto it = std::find_if(all.begin(), all.end(),
                         [handle](const auto& session) { return session.get() == handle; });
  return it == all.end() ? nullptr : (*it)->service.get();
}

}  // namespace

namespace wlan {

void overrideServiceOpener(ServiceOpener opener) { serviceOpener = opener; }

void closeAllSessions() { sessions().clear(); }

}  // namespace wlan

ResultCode WlanOpenHandle(std::uint32_t clientVersion, void* reserved,
                          std::uint32_t* negotiatedVersion, WlanHandle* clientHandle) {
  if (reserved != nullptr || negotiatedVersion == nullptr || clientHandle == nullptr ||
      (clientVersion != 1 && clientVersion != 2)) {
    return kErrorInvalidParameter;
  }
  std::unique_ptr<wlan::Service> service;
  ResultCode result =
      serviceOpener != nullptr ? serviceOpener(&service) : wlan::openSelectedService(&service);
  if (result != kSuccess) return result;
  if (service == nullptr) return kErrorGenFailure;
  auto session = std::make_unique<WlanSession>();
  session->service = std::move(service);
  *clientHandle = session.get();
  *negotiatedVersion = clientVersion;
  sessions().push_back(std::move(session));
  return kSuccess;
}

ResultCode WlanEnumInterfaces(WlanHandle clientHandle, void* reserved,
                              InterfaceInfoList** interfaceList) {
  wlan::Service* service = serviceOf(clientHandle);
  if (service == nullptr) return kErrorInvalidHandle;
  if (reserved != nullptr || interfaceList == nullptr) return kErrorInvalidParameter;
  return service->enumInterfaces(interfaceList);
}

ResultCode WlanGetAvailableNetworkList(WlanHandle clientHandle, const Guid* interfaceGuid,
                                       std::uint32_t flags, void* reserved,
                                       AvailableNetworkList** networkList) {
  wlan::Service* service = serviceOf(clientHandle);
  if (service == nullptr) return kErrorInvalidHandle;
  if (interfaceGuid == nullptr || reserved != nullptr || networkList == nullptr) {
    return kErrorInvalidParameter;
  }
  return service->getAvailableNetworkList(*interfaceGuid, flags, networkList);
}

ResultCode WlanSetProfile(WlanHandle clientHandle, const Guid* interfaceGuid, std::uint32_t flags,
                          const char16_t* profileXml, const char16_t* allUserProfileSecurity,
                          bool overwrite, void* reserved, ReasonCode* reasonCode) {
  if (reasonCode == nullptr) return kErrorInvalidParameter;
  *reasonCode = 0;
  wlan::Service* service = serviceOf(clientHandle);
  if (service == nullptr) return kErrorInvalidHandle;
  // Per-user profile security descriptors are not supported by any service here.
  if (interfaceGuid == nullptr || profileXml == nullptr || allUserProfileSecurity != nullptr ||
      reserved != nullptr) {
    return kErrorInvalidParameter;
  }
  ResultCode result = service->setProfile(*interfaceGuid, flags, profileXml, overwrite, reasonCode);
  wlan::wipeStackBelow();  // the document holds the passphrase
  return result;
}

ResultCode WlanGetNetworkBssList(WlanHandle clientHandle, const Guid* interfaceGuid,
                                 const SsidRecord* ssid, std::uint32_t bssType,
                                 bool securityEnabled, void* reserved, BssList** bssList) {
  wlan::Service* service = serviceOf(clientHandle);
  if (service == nullptr) return kErrorInvalidHandle;
  if (interfaceGuid == nullptr || ssid == nullptr || ssid->length > kMaxSsidLength ||
      reserved != nullptr || bssList == nullptr) {
    return kErrorInvalidParameter;
  }
  return service->getNetworkBssList(*interfaceGuid, *ssid, bssType, securityEnabled, bssList);
}

ResultCode WlanConnect(WlanHandle clientHandle, const Guid* interfaceGuid,
                       const ConnectionParameters* parameters, void* reserved) {
  wlan::Service* service = serviceOf(clientHandle);
  if (service == nullptr) return kErrorInvalidHandle;
  if (interfaceGuid == nullptr || parameters == nullptr || reserved != nullptr ||
      (parameters->ssid != nullptr && parameters->ssid->length > kMaxSsidLength)) {
    return kErrorInvalidParameter;
  }
  ResultCode result = service->connect(*interfaceGuid, *parameters);
  wlan::wipeStackBelow();  // a service may have the profile's passphrase at hand
  return result;
}

ResultCode WlanDisconnect(WlanHandle clientHandle, const Guid* interfaceGuid, void* reserved) {
  wlan::Service* service = serviceOf(clientHandle);
  if (service == nullptr) return kErrorInvalidHandle;
  if (interfaceGuid == nullptr || reserved != nullptr) return kErrorInvalidParameter;
  return service->disconnect(*interfaceGuid);
}
