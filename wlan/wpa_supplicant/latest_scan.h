// SPDX-License-Identifier: MIT
// The supplicant's scan results, walked by BSS id range, and the ones read
// last, which serve again while the monitor has heard no event that could
// have changed the supplicant's table.
#pragma once

#include <vector>

#include "wlan/wlanapi.h"
#include "wlan/wpa_supplicant/bss_reply.h"
#include "wlan/wpa_supplicant/control_channel.h"
#include "wlan/wpa_supplicant/event_monitor.h"

namespace wlan::wpa {

class LatestScan {
 public:
  LatestScan(ControlChannel& channel, EventMonitor& monitor)
      : channel_(channel), monitor_(monitor) {}

  // SupplicantInterface::scanResults() (see there).
  ResultCode read(std::vector<BssRecord>* records, bool mayReuse);

 private:
  ControlChannel& channel_;
  EventMonitor& monitor_;
  std::vector<BssRecord> known_;
  bool knownValid_ = false;
};

}  // namespace wlan::wpa
