// SPDX-License-Identifier: MIT
// Reads one message a monitor connection receives ("<3>CTRL-EVENT-...").
// Pure: text in, record out.
#pragma once

#include <string>
#include <string_view>

namespace wlan::wpa {

enum class EventKind {
  kOther,            // anything the service does not act on
  kScanResults,      // CTRL-EVENT-SCAN-RESULTS
  kScanFailed,       // CTRL-EVENT-SCAN-FAILED
  kScanStarted,      // CTRL-EVENT-SCAN-STARTED
  kConnected,        // CTRL-EVENT-CONNECTED, with networkId
  kTempDisabled,     // CTRL-EVENT-SSID-TEMP-DISABLED, with networkId and reason
  kNetworkNotFound,  // CTRL-EVENT-NETWORK-NOT-FOUND
  kAssocReject,      // CTRL-EVENT-ASSOC-REJECT, with status
  kAuthReject,       // CTRL-EVENT-AUTH-REJECT, with status
  kTerminating,      // CTRL-EVENT-TERMINATING
};

struct Event {
  EventKind kind = EventKind::kOther;
  int networkId = -1;  // its id=, -1 when it has none
  std::string reason;  // TEMP-DISABLED's reason=, e.g. WRONG_KEY
  std::string status;  // the rejects' status_code=, SCAN-FAILED's ret=
  // Whether the scan results may have changed with it: all but the events
  // of the configuration (a network added or removed) and a scan's start
  // (its results come with an event of their own).
  bool touchesScan = true;
};

Event parseEvent(std::string_view message);

}  // namespace wlan::wpa
