// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/event.h"

#include "wlan/wpa_supplicant/reply_text.h"

namespace wlan::wpa {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The value of " name=value" up to the next space or ']'; empty when absent.
std::string_view valueOf(std::string_view text, std::string_view name) {
  for (std::size_t at = text.find(name); at != std::string_view::npos;
       at = text.find(name, at + 1)) {
    if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '[') {
      std::string_view value = text.substr(at + name.size());
      return value.substr(0, value.find_first_of(" ]\n"));
    }
  }
  return {};
}

// What follows the escaped ssid="..." field, so that an SSID's own text can
// never pass for a field after it.
std::string_view afterSsid(std::string_view text) {
  std::size_t at = text.find(" ssid=\"");
  if (at == std::string_view::npos) return text;
  for (std::size_t i = at + 7; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return text.substr(i + 1);
    }
  }
  return {};
}

int idOf(std::string_view text) {
  auto id = parseNumber(valueOf(text, "id="));
  return id ? *id : -1;
}

}  // namespace

Event parseEvent(std::string_view message) {
  // Messages relayed through a global control socket carry "IFNAME=<name> ".
  if (startsWith(message, "IFNAME=")) {
    std::size_t space = message.find(' ');
    message.remove_prefix(space == std::string_view::npos ? message.size() : space + 1);
  }
  // The priority, "<N>".
  if (startsWith(message, "<")) {
    std::size_t close = message.find('>');
    message.remove_prefix(close == std::string_view::npos ? message.size() : close + 1);
  }
  Event event;
  // Read from every event the same way, whether it names a network or not,
  // so that the event a join waits for takes the path the events before it
  // took.
  event.networkId = idOf(message);
  if (startsWith(message, "CTRL-EVENT-SCAN-RESULTS")) {
    event.kind = EventKind::kScanResults;
  } else if (startsWith(message, "CTRL-EVENT-SCAN-FAILED")) {
    event.kind = EventKind::kScanFailed;
    event.status = valueOf(message, "ret=");
  } else if (startsWith(message, "CTRL-EVENT-CONNECTED ")) {
    event.kind = EventKind::kConnected;
  } else if (startsWith(message, "CTRL-EVENT-SSID-TEMP-DISABLED ")) {
    event.kind = EventKind::kTempDisabled;
    event.reason = valueOf(afterSsid(message), "reason=");
  } else if (startsWith(message, "CTRL-EVENT-NETWORK-NOT-FOUND")) {
    event.kind = EventKind::kNetworkNotFound;
  } else if (startsWith(message, "CTRL-EVENT-ASSOC-REJECT ")) {
    event.kind = EventKind::kAssocReject;
    event.status = valueOf(message, "status_code=");
  } else if (startsWith(message, "CTRL-EVENT-AUTH-REJECT ")) {
    event.kind = EventKind::kAuthReject;
    event.status = valueOf(message, "status_code=");
  } else if (startsWith(message, "CTRL-EVENT-TERMINATING")) {
    event.kind = EventKind::kTerminating;
  } else if (startsWith(message, "CTRL-EVENT-SCAN-STARTED")) {
    event.kind = EventKind::kScanStarted;
    event.touchesScan = false;
  } else if (startsWith(message, "CTRL-EVENT-NETWORK-ADDED ") ||
             startsWith(message, "CTRL-EVENT-NETWORK-REMOVED ")) {
    event.touchesScan = false;
  }
  return event;
}

}  // namespace wlan::wpa
