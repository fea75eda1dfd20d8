// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/supplicant_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "wlan/wpa_supplicant/scan_results.h"

namespace wlan::wpa {

SupplicantInterface* SupplicantService::find(const Guid& iface) {
  for (auto& interface : interfaces_) {
    if (std::memcmp(interface->guid().bytes, iface.bytes, sizeof iface.bytes) == 0) {
      return interface.get();
    }
  }
  return nullptr;
}

ResultCode SupplicantService::enumInterfaces(InterfaceInfoList** list) {
  std::vector<InterfaceInfo> items;
  for (const auto& interface : interfaces_) {
    items.push_back(interfaceInfo(interface->guid(), interface->name() + " (wpa_supplicant)"));
  }
  *list = lists_.keep(std::move(items));
  return kSuccess;
}

ResultCode SupplicantService::scan(SupplicantInterface& interface) {
  CtrlConnection* monitor = interface.monitor();
  if (monitor == nullptr) return kErrorGenFailure;

  const Deadline deadline(settings_.scanTimeoutMs);
  std::string reply;
  if (ResultCode result = interface.ask("SCAN", "SCAN", &reply, deadline.request());
      result != kSuccess) {
    return result;
  }
  // FAIL-BUSY: a scan is already under way; its results are as good as ours.
  if (!isOk(reply) && reply.rfind("FAIL-BUSY", 0) != 0) {
    std::fprintf(stderr, "wifi-client: wpa_supplicant on %s refused to scan (it answered \"%s\")\n",
                 interface.name().c_str(), printable(reply.substr(0, 40)).c_str());
    return kErrorGenFailure;
  }
  ResultCode result = interface.waitFor(*monitor, deadline, [&](const Event& event) {
    std::optional<ResultCode> outcome;
    if (event.kind == EventKind::kScanResults) {
      outcome = kSuccess;
    } else if (event.kind == EventKind::kScanFailed) {
      std::fprintf(stderr, "wifi-client: the scan on %s failed (wpa_supplicant: ret=%s)\n",
                   interface.name().c_str(), printable(event.status).c_str());
      outcome = kErrorGenFailure;
    } else if (event.kind == EventKind::kTerminating) {
      std::fprintf(stderr, "wifi-client: wpa_supplicant on %s is shutting down\n",
                   interface.name().c_str());
      outcome = kErrorGenFailure;
    }
    return outcome;
  });
  if (result == kErrorTimeout) {
    std::fprintf(stderr,
                 "wifi-client: the scan on %s brought no results within %d ms "
                 "(WLAN_SCAN_TIMEOUT_MS sets the bound)\n",
                 interface.name().c_str(), settings_.scanTimeoutMs);
  }
  return result;
}

ResultCode SupplicantService::lookFor(SupplicantInterface& interface, std::string_view ssid,
                                      std::uint32_t bssType, std::vector<BssRecord>* found) {
  std::vector<BssRecord> records;
  if (ResultCode result = interface.scanResults(&records, true); result != kSuccess) return result;
  *found = recordsOf(records, ssid, bssType);
  if (!found->empty()) return kSuccess;
  if (ResultCode result = scan(interface); result != kSuccess) return result;
  if (ResultCode result = interface.scanResults(&records); result != kSuccess) return result;
  *found = recordsOf(records, ssid, bssType);
  return kSuccess;
}

ResultCode SupplicantService::getAvailableNetworkList(const Guid& iface, std::uint32_t,
                                                      AvailableNetworkList** list) {
  SupplicantInterface* interface = find(iface);
  if (interface == nullptr) return kErrorInvalidParameter;
  SupplicantInterface::Operation operation(*interface);
  std::vector<BssRecord> records;
  if (ResultCode result = interface->scanResults(&records); result != kSuccess) return result;
  // Results of a scan a moment ago (the supplicant's own, another
  // program's) are as good as a new one, which takes seconds.
  if (!recentScan(records, settings_.scanReuseMs)) {
    if (ResultCode result = scan(*interface); result != kSuccess) return result;
    if (ResultCode result = interface->scanResults(&records); result != kSuccess) return result;
  }
  *list = lists_.keep(availableNetworks(records));
  // A store is likely next, once a network is chosen and its passphrase typed.
  interface->readNamesAhead();
  return kSuccess;
}

ResultCode SupplicantService::getNetworkBssList(const Guid& iface, const SsidRecord& ssid,
                                                std::uint32_t bssType, bool, BssList** list) {
  SupplicantInterface* interface = find(iface);
  if (interface == nullptr) return kErrorInvalidParameter;
  SupplicantInterface::Operation operation(*interface);
  std::string_view wanted(reinterpret_cast<const char*>(ssid.ssid),
                          std::min<std::uint32_t>(ssid.length, kMaxSsidLength));
  std::vector<BssRecord> found;
  if (ResultCode result = lookFor(*interface, wanted, bssType, &found); result != kSuccess) {
    return result;
  }
  std::vector<BssEntry> entries = accessPointsOf(found, ssid, bssType);
  if (entries.empty()) {
    std::fprintf(stderr, "wifi-client: no access point of \"%s\" is in the latest scan on %s\n",
                 printable(wanted).c_str(), interface->name().c_str());
    return kErrorNotFound;
  }
  *list = lists_.keep(std::move(entries));
  return kSuccess;
}

ResultCode SupplicantService::disconnect(const Guid& iface) {
  SupplicantInterface* interface = find(iface);
  if (interface == nullptr) return kErrorInvalidParameter;
  SupplicantInterface::Operation operation(*interface);
  return interface->order("DISCONNECT", "DISCONNECT");
}

}  // namespace wlan::wpa
