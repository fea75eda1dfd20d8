// SPDX-License-Identifier: MIT
// The narrow interface every WLAN service implements. WlanOpenHandle picks
// one implementation and the other six operations forward to it, after the
// arguments common to all of them have been checked (handle, reserved and
// out pointers, interface identifier present).
#pragma once

#include <cstdint>
#include <memory>

#include "wlan/wlanapi.h"

namespace wlan {

class Service {
 public:
  virtual ~Service() = default;

  virtual ResultCode enumInterfaces(InterfaceInfoList** list) = 0;
  virtual ResultCode getAvailableNetworkList(const Guid& iface, std::uint32_t flags,
                                             AvailableNetworkList** list) = 0;
  // Always writes *reason, whatever it returns.
  virtual ResultCode setProfile(const Guid& iface, std::uint32_t flags, const char16_t* profileXml,
                                bool overwrite, ReasonCode* reason) = 0;
  virtual ResultCode getNetworkBssList(const Guid& iface, const SsidRecord& ssid,
                                       std::uint32_t bssType, bool securityEnabled,
                                       BssList** list) = 0;
  virtual ResultCode connect(const Guid& iface, const ConnectionParameters& parameters) = 0;
  virtual ResultCode disconnect(const Guid& iface) = 0;
};

// Opens a service. On failure it returns non-zero and has written one line
// on standard error saying why.
using ServiceOpener = ResultCode (*)(std::unique_ptr<Service>* service);

// Chooses the service from WLAN_SERVICE: "sim" is the built-in simulated
// service, a real service's name that service; unset, empty or "auto" is
// the first real service found on this system, and none found is
// kErrorServiceNotActive after one line on standard error.
ResultCode openSelectedService(std::unique_ptr<Service>* service);

// Makes WlanOpenHandle use `opener` instead of the environment's choice,
// for harnesses that run the client in-process; nullptr restores it.
void overrideServiceOpener(ServiceOpener opener);

// Closes every session WlanOpenHandle opened, with its service and the lists
// it handed out, for harnesses that run the client in-process again and
// again. Every handle and list obtained before is invalid afterwards.
void closeAllSessions();

}  // namespace wlan
