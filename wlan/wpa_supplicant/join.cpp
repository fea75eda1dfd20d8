// SPDX-License-Identifier: MIT
// WlanConnect: finds the network whose id_str is the profile's name, checks
// that the access points of its SSID offer its security, selects it and
// waits for the supplicant to report the outcome. SELECT_NETWORK disables every
// other network; they are given back afterwards as they were, so that joining
// never leaves them disabled in the saved configuration.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "wlan/profile.h"
#include "wlan/shared/real_profile.h"
#include "wlan/wpa_supplicant/scan_results.h"
#include "wlan/wpa_supplicant/security.h"
#include "wlan/wpa_supplicant/supplicant_service.h"

namespace wlan::wpa {

namespace {

// What an event means for the attempt to join network `id`; `scanned`
// tells whether a scan has started since SELECT_NETWORK.
//
// SELECT_NETWORK first looks at the results the supplicant already has,
// those of its last scan alone, which may have covered some channels only
// or been cut short by the join before. Finding nothing there, it sends
// NETWORK-NOT-FOUND while still carrying out the request and scans at once;
// a scan begun before the request may end after it and say the same. Only
// a scan begun since says the network is not there.
std::optional<ResultCode> outcomeOf(const Event& event, int id, bool scanned, std::string* status) {
  switch (event.kind) {
    case EventKind::kConnected:
      if (event.networkId == id) return kSuccess;
      break;
    case EventKind::kTempDisabled:
      if (event.networkId != id) break;
      *status = event.reason;
      return event.reason == "WRONG_KEY" ? kErrorInvalidPassword : kErrorConnectionRefused;
    case EventKind::kNetworkNotFound:
      if (!scanned) break;
      return kErrorNetworkUnreachable;
    case EventKind::kAssocReject:
    case EventKind::kAuthReject:
      *status = "status " + event.status;
      return kErrorConnectionRefused;
    case EventKind::kTerminating:
      *status = "terminating";
      return kErrorGenFailure;
    default:
      break;
  }
  return std::nullopt;
}

// Selecting the network the interface is joined to changes nothing and
// brings no event: STATUS tells. True when the join is already decided
// (*result says how).
bool alreadyJoined(SupplicantInterface& interface, int id, const Deadline& deadline,
                   ResultCode* result) {
  std::string reply;
  if ((*result = interface.ask("STATUS", "STATUS", &reply, deadline.request())) != kSuccess) {
    return true;
  }
  auto fields = parseFields(reply);
  if (!fields) return false;  // the events will tell
  auto state = fields->find("wpa_state");
  auto current = fields->find("id");
  return state != fields->end() && state->second == "COMPLETED" && current != fields->end() &&
         current->second == std::to_string(id);
}

// One line for a failed join; a supplicant that shut down says so itself.
void explain(ResultCode result, const std::string& profile, const std::string& interface,
             const std::string& status, int timeoutMs) {
  if (result == kErrorGenFailure && status == "terminating") {
    std::fprintf(stderr, "wifi-client: wpa_supplicant on %s shut down while joining \"%s\"\n",
                 interface.c_str(), profile.c_str());
    return;
  }
  explainJoinFailure(result, profile, interface, printable(status), timeoutMs);
}

// The SSID and security of network `id`, as the profile store made it.
ResultCode readNetwork(SupplicantInterface& interface, int id, std::string* ssid,
                       ProfileSecurity* security) {
  const std::string prefix = "GET_NETWORK " + std::to_string(id) + " ";
  std::string reply;
  if (ResultCode result = interface.ask(prefix + "ssid", "GET_NETWORK ssid", &reply);
      result != kSuccess) {
    return result;
  }
  auto bytes = decodeStringValue(reply);
  if (!bytes || bytes->size() > kMaxSsidLength) return interface.unreadable("GET_NETWORK ssid");
  *ssid = std::move(*bytes);
  if (ResultCode result = interface.ask(prefix + "proto", "GET_NETWORK proto", &reply);
      result != kSuccess) {
    return result;
  }
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  *security = profileSecurity(reply);
  if (!security->wpa && !security->rsn) return interface.unreadable("GET_NETWORK proto");
  return kSuccess;
}

// Access points of the profile's SSID that all offer another security
// than the profile's: a mismatch, told as one with what they offer (the
// simulated service's 1206). Otherwise kSuccess.
ResultCode checkSecurity(const std::vector<BssRecord>& found, const ProfileSecurity& security,
                         const std::string& ssid, const std::string& profile,
                         const std::string& interface) {
  std::vector<std::string> flags;
  for (const BssRecord& record : found) flags.push_back(record.flags);
  std::optional<std::string> offered = otherOffers(flags, security);
  if (!offered) return kSuccess;
  return refuseOfferedSecurity(ssid, profile, interface, *offered, describe(security));
}

// The requests that give the other networks back after SELECT_NETWORK
// disabled them, as few whatever their number: all enabled at once (the
// supplicant ignores " no-connect" after "all", and needs none: enabling
// starts no connection on an interface that is connected, or disconnected
// by DISCONNECT), then those disabled before disabled again. None when no
// other network was enabled.
std::vector<std::string> givingBack(const std::vector<ConfiguredNetwork>& before, int id) {
  std::vector<std::string> commands;
  bool anyEnabled = false;
  for (const ConfiguredNetwork& other : before) {
    if (other.id == id || other.persistent) continue;
    if (other.disabled) {
      commands.push_back("DISABLE_NETWORK " + std::to_string(other.id));
    } else {
      anyEnabled = true;
    }
  }
  if (!anyEnabled) return {};
  commands.insert(commands.begin(), "ENABLE_NETWORK all");
  return commands;
}

std::string stepOf(const std::string& command) {
  return command.rfind("DISABLE_NETWORK", 0) == 0 ? "DISABLE_NETWORK" : command;
}

}  // namespace

ResultCode SupplicantService::connect(const Guid& iface, const ConnectionParameters& parameters) {
  SupplicantInterface* interface = find(iface);
  if (interface == nullptr || parameters.connectionMode != kConnectionModeProfile ||
      parameters.profile == nullptr) {
    return kErrorInvalidParameter;
  }
  SupplicantInterface::Operation operation(*interface);
  std::string name;
  std::vector<int> ids;
  // The whole list, for enabling the others again after SELECT_NETWORK.
  std::vector<ConfiguredNetwork> before;
  // The profile just stored needs no search: the store has just seen the
  // list and made the network, on the supplicant still connected to.
  bool restartedSince = false;
  const bool named = profileNameBytes(parameters.profile, &name);
  std::optional<SupplicantInterface::MadeNetwork> made = interface->takeMade(name, &restartedSince);
  if (made) {
    before = std::move(made->networks);
    ids.push_back(made->id);
  } else if (named) {
    if (ResultCode result = interface->networksNamed(name, &ids, &before); result != kSuccess) {
      return result;
    }
  }
  const std::string shownName = printable(name);
  if (ids.empty() && restartedSince) {
    std::fprintf(stderr,
                 "wifi-client: wpa_supplicant on %s was restarted since profile \"%s\" was "
                 "stored, and does not have it\n",
                 interface->name().c_str(), shownName.c_str());
    return kErrorNotFound;
  }
  if (ids.empty()) {
    std::fprintf(stderr, "wifi-client: no profile named \"%s\" is stored on %s\n",
                 shownName.c_str(), interface->name().c_str());
    return kErrorNotFound;
  }
  const int id = ids.front();
  const std::string network = std::to_string(id);

  // The SSID in the current scan results with another security is a
  // mismatch before anything changes. Not in them, the supplicant looks for
  // itself after SELECT_NETWORK: it scans when its results are more than a
  // few seconds old (and drivers that choose the access point themselves
  // need no results at all). The results the caller has just had (the
  // access points of the SSID) serve, when nothing has changed since.
  std::string ssid;
  ProfileSecurity security;
  if (made) {
    ssid = made->ssid;
    security = profileSecurity(made->proto);
  } else if (ResultCode result = readNetwork(*interface, id, &ssid, &security);
             result != kSuccess) {
    return result;
  }
  bool seen = false;
  {
    std::vector<BssRecord> records;
    if (ResultCode result = interface->scanResults(&records, true); result != kSuccess) {
      return result;
    }
    const std::vector<BssRecord> found = recordsOf(records, ssid, parameters.bssType);
    if (ResultCode result = checkSecurity(found, security, ssid, shownName, interface->name());
        result != kSuccess) {
      return result;
    }
    seen = !found.empty();
  }
  // Gone before the wait, as all that a success does not need: nothing is
  // left to free between the event and the return.
  const bool justMade = made.has_value();
  const bool scanSsidSet = made && made->scanSsid;
  made.reset();

  // A network that does not send its SSID is found only by asking for it
  // by name (scan_ssid). One in the scan results sends it; the store has
  // set it already for a profile that says the network does not.
  if ((parameters.flags & kConnectionFlagHiddenNetwork) != 0 && !seen && !scanSsidSet) {
    if (ResultCode result =
            interface->order("SET_NETWORK " + network + " scan_ssid 1", "SET_NETWORK scan_ssid");
        result != kSuccess) {
      return result;
    }
  }

  CtrlConnection* monitor = interface->monitor();
  if (monitor == nullptr) return kErrorGenFailure;
  // The join's bound runs from its first request. From it on, until the
  // others are given back, a signal that ends the session gives them back
  // first.
  const Deadline deadline(settings_.connectTimeoutMs);
  interface->guard();
  ResultCode result =
      interface->order("SELECT_NETWORK " + network, "SELECT_NETWORK", deadline.request());
  std::string status;
  // A network just made (disabled) cannot be the one the interface is on.
  const bool waits =
      result == kSuccess && (justMade || !alreadyJoined(*interface, id, deadline, &result));

  // The tidying after a success: SELECT_NETWORK disabled the others, which
  // are given back as they were, and the joined network stays enabled in
  // the saved configuration too (the one save, the store's if it waits,
  // comes after them, once they are carried out). Left for later before
  // the wait, so that nothing stands between the event and the caller's
  // report: it goes as soon as this returns (between operations) or with
  // the next request, and the supplicant carries it out in order all the
  // same. No request comes in between.
  const bool storeSaveWaits = interface->saveWaiting();
  const std::vector<std::string> giveBack = givingBack(before, id);
  // Refused, ENABLE_NETWORK all leaves the others disabled: then no save.
  for (const std::string& command : giveBack) {
    interface->postLater(command, stepOf(command), false, command == giveBack.front());
  }
  interface->saveLater();
  if (waits) {
    // The monitor was emptied just before SELECT_NETWORK.
    bool scanned = false;
    result = interface->waitFor(*monitor, deadline, [&](const Event& event) {
      scanned = scanned || event.kind == EventKind::kScanStarted;
      return outcomeOf(event, id, scanned, &status);
    });
  }
  if (result == kSuccess) {
    interface->letGoOnceSent();
    return kSuccess;
  }

  interface->dropLater();
  if (!storeSaveWaits) interface->dropSave();  // a failure adds no save of its own
  // Not found after the supplicant's own look: its fresh results may hold
  // the SSID with another security.
  std::vector<BssRecord> records;
  if (result == kErrorNetworkUnreachable && interface->scanResults(&records) == kSuccess) {
    if (checkSecurity(recordsOf(records, ssid, parameters.bssType), security, ssid, shownName,
                      interface->name()) != kSuccess) {
      result = kErrorBadProfile;
    }
  }
  // Given up for a signal: the program ends once the tidying is done.
  const bool interrupted = interface->interrupted();
  if (!interrupted)
    explain(result, shownName, interface->name(), status, settings_.connectTimeoutMs);

  // A supplicant that still answers is tidied up: a failed attempt must
  // not go on behind the user's back, and the others must not stay
  // disabled. A network that refuses DISABLE_NETWORK is one removed
  // meanwhile; the tidying goes on. A profile stored for this join is saved
  // as the store made it, disabled, so that the supplicant does not try a
  // key that just failed whenever it starts. A supplicant that stops
  // answering ends the tidying, which has had its line, and then nothing is
  // saved: it would be the others disabled. An ENABLE_NETWORK all that
  // is refused or not answered in time (which the supplicant may still
  // carry out) bars the session's saves, and those disabled before are
  // disabled again all the same.
  std::string reply;
  auto tidyUp = [&](const std::string& command) {
    if (!interface->answering()) return Answer::kGone;
    return interface->request(command, &reply);
  };
  bool answering = tidyUp("DISCONNECT") == Answer::kReplied;
  for (const std::string& command : giveBack) {
    if (!answering) break;
    const Answer answer = tidyUp(command);
    answering = answer == Answer::kReplied;
    if (command != giveBack.front()) continue;
    if (answer == Answer::kSilent || (answering && !isOk(reply))) interface->barSave();
    if (answer == Answer::kSilent) answering = true;
  }
  if (answering && storeSaveWaits) {
    answering = tidyUp("DISABLE_NETWORK " + network) == Answer::kReplied;
  }
  // A barred save still gets its line.
  if ((answering || interface->saveBarred()) && !interface->interrupted()) {
    interface->sendAllLater();
  } else {
    interface->dropSave();
  }
  interface->letGo();
  return result;
}

}  // namespace wlan::wpa
