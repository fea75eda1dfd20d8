// SPDX-License-Identifier: MIT
// NetworkManager asks polkit before it scans, joins, disconnects or stores a
// connection. A user with no local session (over SSH, say) is refused unless
// an authentication agent answers for the caller: then polkit asks the agent
// for an administrator's password (or the user's own, as a rule says), and
// NetworkManager acts once it was right. The program is that agent for
// itself when a person is at the terminal, as nmcli is.
#include <cstdio>
#include <cstring>

#include "wlan/networkmanager/bus_report.h"
#include "wlan/networkmanager/nm_service.h"

namespace wlan::nm {

namespace {

// polkit's refusal as NetworkManager passes it on; the bus policy's own
// (org.freedesktop.DBus.Error.AccessDenied) no password changes.
bool refusedByPolkit(const dbus::BusError& error) {
  return error.accessDenied() && !error.name.empty() && error.name != SD_BUS_ERROR_ACCESS_DENIED;
}

std::string describe(const std::string& action, const std::string& message) {
  const char* what = nullptr;
  if (action == kControlPermission) what = "control the network";
  if (action == kModifyPermission) what = "store a connection for the whole system";
  if (action == kScanPermission) what = "scan for Wi-Fi networks";
  if (what != nullptr) return std::string("NetworkManager needs authentication to ") + what;
  return "NetworkManager needs authentication (" + printable(message) + ")";
}

}  // namespace

bool NmService::permitted(const dbus::Message& request, const dbus::Deadline& deadline,
                          dbus::Message* reply, dbus::BusError* error) {
  // NetworkManager 1.42 lets polkit ask whatever the flag says; a later one
  // may heed it.
  sd_bus_message_set_allow_interactive_authorization(request.get(), 1);
  if (agent_ != nullptr) agent_->reset();
  auto bound = [this, &deadline] { return sinceConsent(deadline, kCallMs); };
  if (bus_->callServing(request, bound, reply, error)) return true;
  if (agent_ != nullptr || !refusedByPolkit(*error) || !dbus::PolkitAgent::personPresent()) {
    return false;
  }
  auto agent = std::make_unique<dbus::PolkitAgent>(*bus_, describe);
  dbus::BusError failure;
  if (!agent->start(callDeadline(), &failure)) {
    std::fprintf(stderr, "wifi-client: cannot ask for polkit's consent at the terminal (%s)\n",
                 printable(failure.text()).c_str());
    return false;
  }
  agent_ = std::move(agent);
  // Once: refused again, the person was asked and polkit still said no.
  return bus_->callServing(request, bound, reply, error);
}

dbus::Deadline NmService::sinceConsent(const dbus::Deadline& deadline, int spanMs) const {
  if (agent_ == nullptr) return deadline;
  return agent_->since(deadline, std::chrono::milliseconds(spanMs));
}

}  // namespace wlan::nm
