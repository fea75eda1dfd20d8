// SPDX-License-Identifier: MIT
// The supplicant's configured networks: the list, in as many replies as it
// takes, and the networks a profile made (by id_str), whose search the
// thread between operations may have read ahead.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "wlan/wlanapi.h"
#include "wlan/wpa_supplicant/control_channel.h"
#include "wlan/wpa_supplicant/event_monitor.h"
#include "wlan/wpa_supplicant/reply_text.h"

namespace wlan::wpa {

class ConfiguredNetworks {
 public:
  // The monitor is read while the reading ahead waits for replies.
  ConfiguredNetworks(ControlChannel& channel, EventMonitor& monitor)
      : channel_(channel), monitor_(monitor) {}

  // SupplicantInterface::networks(), networksNamed(), readNamesAhead()
  // (see there).
  ResultCode list(std::vector<ConfiguredNetwork>* networks) {
    return listNetworks(networks, false);
  }
  ResultCode named(const std::string& profileName, std::vector<int>* ids,
                   std::vector<ConfiguredNetwork>* all);
  void wantAhead() { namesWanted_ = true; }
  bool aheadWanted() const { return namesWanted_; }

  // Between operations, with nothing left for later: reads the id_strs
  // ahead until done, or until `wanted` (an operation begins; `wakeFd`
  // becomes readable then too).
  void readAhead(const std::atomic<bool>& wanted, int wakeFd);
  // ControlChannel::Owner's: a reply to a read-ahead request.
  void aheadReply(std::size_t index, std::string reply);
  // The supplicant is another: what was read ahead was not its.
  void forget();

 private:
  // The configured networks, in as many replies as it takes; `between`:
  // for the thread between operations, to the supplicant connected to and
  // without a line on standard error.
  ResultCode listNetworks(std::vector<ConfiguredNetwork>* list, bool between);
  // Between operations: waits until a reply is there, reading the monitor
  // meanwhile, so that its events never pile up while the thread reads ahead.
  bool awaitReply(const Deadline& deadline);

  ControlChannel& channel_;
  EventMonitor& monitor_;
  // The id_strs read ahead, of the supplicant connected to when they were.
  struct NamesAhead {
    std::vector<ConfiguredNetwork> networks;          // as listed then
    std::vector<std::optional<std::string>> replies;  // to GET_NETWORK <id> id_str
    std::size_t posted = 0;
  };
  std::optional<NamesAhead> ahead_;
  bool namesWanted_ = false;
  // While reading ahead: what stops it.
  const std::atomic<bool>* wanted_ = nullptr;
  int wakeFd_ = -1;
};

}  // namespace wlan::wpa
