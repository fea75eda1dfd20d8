// SPDX-License-Identifier: MIT
#include "wlan/sim/simulator.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "wlan/profile.h"
#include "wlan/sim/text.h"

namespace wlan::sim {

namespace {

using Record = nlohmann::ordered_json;

constexpr char kIdentifierPrefix[] = "SIMWLAN-IFACE";
constexpr std::size_t kMaxProfileNameUnits = 255;

// One operation call: its trace record, written when the call returns.
class Call {
 public:
  Call(Trace& trace, const char* operation) : trace_(trace) {
    record["op"] = operation;
    record["result"] = 0;  // keeps "result" second in the line
  }
  ResultCode done(ResultCode result) {
    record["result"] = result;
    trace_.write(record);
    return result;
  }
  Record record;

 private:
  Trace& trace_;
};

void explain(const std::string& line) { std::fprintf(stderr, "wifi-client: %s\n", line.c_str()); }

std::string_view ssidOf(const SsidRecord& ssid) {
  return {reinterpret_cast<const char*>(ssid.ssid), ssid.length};
}

SsidRecord ssidRecord(std::string_view bytes) {
  SsidRecord record{};
  record.length = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(record.ssid, bytes.data(), bytes.size());
  return record;
}

// A wide profile name, read no further than a profile name can reach. False
// when no terminator comes by then.
bool readName(const char16_t* wide, std::u16string* units) {
  units->clear();
  for (std::size_t i = 0; wide[i] != 0; ++i) {
    if (i == kMaxProfileNameUnits) return false;
    units->push_back(wide[i]);
  }
  return true;
}

// The name as the store keys it, each unit one ISO-8859-1 byte; a unit
// beyond that range names no stored profile.
bool latin1Name(const std::u16string& units, std::string* name) {
  name->clear();
  for (char16_t unit : units) {
    if (unit > 0xff) return false;
    name->push_back(static_cast<char>(unit));
  }
  return true;
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::u16string units;
  for (char c : bytes) units.push_back(static_cast<unsigned char>(c));
  return documentToUtf8(units.c_str());
}

bool securityMatches(Security security, const std::string& authentication) {
  return (security == Security::kWpaPsk && authentication == "WPAPSK") ||
         (security == Security::kWpa2Psk && authentication == "WPA2PSK");
}

}  // namespace

Guid interfaceIdentifier(std::size_t index) {
  Guid guid{};
  std::memcpy(guid.bytes, kIdentifierPrefix, sizeof kIdentifierPrefix - 1);
  guid.bytes[13] = static_cast<std::uint8_t>(index >> 16);
  guid.bytes[14] = static_cast<std::uint8_t>(index >> 8);
  guid.bytes[15] = static_cast<std::uint8_t>(index);
  return guid;
}

Simulator::Simulator(World world, ProfileStore store, Trace trace)
    : world_(std::move(world)),
      store_(std::move(store)),
      trace_(std::move(trace)),
      connected_(world_.interfaces.size(), nullptr) {}

ResultCode Simulator::failure(std::string_view operation) const {
  auto found = world_.fail.find(operation);
  return found == world_.fail.end() ? kSuccess : found->second;
}

std::optional<std::size_t> Simulator::interfaceIndex(const Guid& iface) const {
  for (std::size_t i = 0; i < world_.interfaces.size(); ++i) {
    if (std::memcmp(interfaceIdentifier(i).bytes, iface.bytes, sizeof iface.bytes) == 0) return i;
  }
  return std::nullopt;
}

const Network* Simulator::visibleNetwork(std::string_view ssid, std::uint32_t bssType) const {
  for (const Network& network : world_.networks) {
    if (network.ssid == ssid && (bssType == kBssTypeAny || network.bssType == bssType)) {
      return &network;
    }
  }
  return nullptr;
}

ResultCode Simulator::enumInterfaces(InterfaceInfoList** list) {
  Call call(trace_, "WlanEnumInterfaces");
  if (ResultCode failed = failure("WlanEnumInterfaces")) return call.done(failed);
  std::vector<InterfaceInfo> items(world_.interfaces.size());  // zero-filled
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].identifier = interfaceIdentifier(i);
    const std::string& description = world_.interfaces[i];
    for (std::size_t k = 0; k < description.size(); ++k) {
      items[i].description[k] = static_cast<unsigned char>(description[k]);
    }
  }
  *list = lists_.keep(std::move(items));
  return call.done(kSuccess);
}

ResultCode Simulator::getAvailableNetworkList(const Guid& iface, std::uint32_t flags,
                                              AvailableNetworkList** list) {
  Call call(trace_, "WlanGetAvailableNetworkList");
  std::optional<std::size_t> index = interfaceIndex(iface);
  if (index) call.record["interface"] = *index;
  call.record["flags"] = flags;
  if (ResultCode failed = failure("WlanGetAvailableNetworkList")) return call.done(failed);
  if (!index) return call.done(kErrorInvalidParameter);
  std::vector<AvailableNetwork> items(world_.networks.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Network& network = world_.networks[i];
    items[i].ssid = ssidRecord(network.ssid);
    items[i].bssType = network.bssType;
    items[i].signalQuality = network.signalQuality;
    items[i].securityEnabled = network.security != Security::kOpen;
  }
  *list = lists_.keep(std::move(items));
  return call.done(kSuccess);
}

ResultCode Simulator::setProfile(const Guid& iface, std::uint32_t, const char16_t* profileXml,
                                 bool overwrite, ReasonCode* reason) {
  Call call(trace_, "WlanSetProfile");
  std::optional<std::size_t> index = interfaceIndex(iface);
  if (index) call.record["interface"] = *index;
  // Parsed first so the trace names what was offered, whatever comes of it.
  Profile profile;
  ProfileCheck check = parseProfile(profileXml, &profile);
  // A refused document gives nothing to name: those fields are null then.
  if (check.reason == 0) {
    call.record["profile_name"] = latin1ToUtf8(profile.name);
    putSsid(call.record, profile.ssid);
    call.record["authentication"] = profile.authentication;
  } else {
    call.record["profile_name"] = nullptr;
    call.record["ssid"] = nullptr;
    call.record["authentication"] = nullptr;
  }
  call.record["overwrite"] = overwrite;
  auto finish = [&](ResultCode result, ReasonCode code) {
    *reason = code;
    call.record["reason_code"] = code;
    return call.done(result);
  };

  // A failed call stores nothing and leaves the reason at 0: the reason
  // speaks of the document, and this one was never looked at.
  if (ResultCode failed = failure("WlanSetProfile")) return finish(failed, 0);
  if (!index) return finish(kErrorInvalidParameter, 0);
  if (world_.setProfileReasonCode != 0) {
    explain("the WLAN service refused the profile with reason code " +
            std::to_string(world_.setProfileReasonCode) +
            ", as its world's set_profile_reason_code says");
    return finish(kErrorBadProfile, world_.setProfileReasonCode);
  }
  if (check.reason != 0) {
    explain("the WLAN service refused the profile: " + check.fault);
    return finish(kErrorBadProfile, check.reason);
  }
  std::string fault;
  ReasonCode stored = store_.put(profile, profileXml, overwrite, &fault);
  if (stored != 0) {
    explain("the WLAN service refused the profile: " + fault);
    return finish(stored == kReasonStoreFailed ? kErrorGenFailure : kErrorBadProfile, stored);
  }
  return finish(kSuccess, 0);
}

ResultCode Simulator::getNetworkBssList(const Guid& iface, const SsidRecord& ssid,
                                        std::uint32_t bssType, bool securityEnabled,
                                        BssList** list) {
  Call call(trace_, "WlanGetNetworkBssList");
  std::optional<std::size_t> index = interfaceIndex(iface);
  if (index) call.record["interface"] = *index;
  putSsid(call.record, ssidOf(ssid));
  call.record["bss_type"] = bssType;
  call.record["security_enabled"] = securityEnabled;
  if (ResultCode failed = failure("WlanGetNetworkBssList")) return call.done(failed);
  if (!index) return call.done(kErrorInvalidParameter);
  // Security is not a filter: a mismatch is for the connection to report.
  const Network* network = visibleNetwork(ssidOf(ssid), bssType);
  if (network == nullptr) {
    explain("no network " + inQuotes(ssidOf(ssid)) + " is in range");
    return call.done(kErrorNotFound);
  }
  if (network->accessPoints == 0) {
    explain("no access point of network " + inQuotes(network->ssid) + " is in range");
    return call.done(kErrorNotFound);
  }
  auto networkIndex = static_cast<std::size_t>(network - world_.networks.data());
  std::vector<BssEntry> entries(network->accessPoints);
  for (std::uint32_t i = 0; i < network->accessPoints; ++i) {
    BssEntry& entry = entries[i];
    entry.ssid = ssidRecord(network->ssid);
    // Locally administered addresses: 02:53:49 ("SI"), network, access point.
    const std::uint8_t bssid[6] = {0x02,
                                   0x53,
                                   0x49,
                                   static_cast<std::uint8_t>(networkIndex >> 8),
                                   static_cast<std::uint8_t>(networkIndex),
                                   static_cast<std::uint8_t>(i)};
    std::memcpy(entry.bssid, bssid, sizeof bssid);
    entry.bssType = network->bssType;
    // Each further access point a little farther away.
    std::uint32_t quality = network->signalQuality > 5 * i ? network->signalQuality - 5 * i : 0;
    entry.linkQuality = quality;
    entry.rssi = static_cast<std::int32_t>(quality / 2) - 100;
  }
  *list = lists_.keep(std::move(entries));
  return call.done(kSuccess);
}

ResultCode Simulator::connect(const Guid& iface, const ConnectionParameters& parameters) {
  Call call(trace_, "WlanConnect");
  std::optional<std::size_t> index = interfaceIndex(iface);
  if (index) call.record["interface"] = *index;
  call.record["mode"] = parameters.connectionMode;
  std::u16string units;
  bool nameFits = parameters.profile != nullptr && readName(parameters.profile, &units);
  call.record["profile"] = nameFits ? Record(documentToUtf8(units.c_str())) : Record(nullptr);
  call.record["bss_type"] = parameters.bssType;
  call.record["flags"] = parameters.flags;
  if (ResultCode failed = failure("WlanConnect")) return call.done(failed);
  if (!index || parameters.connectionMode != kConnectionModeProfile || !nameFits) {
    return call.done(kErrorInvalidParameter);
  }
  std::string name;
  const Profile* profile = latin1Name(units, &name) ? store_.find(name) : nullptr;
  if (profile == nullptr) {
    explain("no profile named " + inQuotes(documentToUtf8(units.c_str())) + " is stored");
    return call.done(kErrorNotFound);
  }
  // An SSID beside a profile may only name the profile's own network.
  if (parameters.ssid != nullptr && ssidOf(*parameters.ssid) != profile->ssid) {
    return call.done(kErrorInvalidParameter);
  }
  const Network* network = visibleNetwork(profile->ssid, parameters.bssType);
  if (network == nullptr || network->accessPoints == 0) {
    explain("network " + inQuotes(profile->ssid) + " is not in range");
    return call.done(kErrorNetworkUnreachable);
  }
  if (!securityMatches(network->security, profile->authentication)) {
    explain("network " + inQuotes(network->ssid) + " uses " +
            (network->security == Security::kOpen ? std::string("no security (open)")
                                                  : std::string(securityName(network->security))) +
            ", the profile " + profile->authentication);
    return call.done(kErrorBadProfile);
  }
  if (network->passphrase && !(*network->passphrase == profile->passphrase)) {
    explain("the passphrase for network " + inQuotes(network->ssid) + " is wrong");
    return call.done(kErrorInvalidPassword);
  }
  connected_[*index] = network;
  return call.done(kSuccess);
}

ResultCode Simulator::disconnect(const Guid& iface) {
  Call call(trace_, "WlanDisconnect");
  std::optional<std::size_t> index = interfaceIndex(iface);
  if (index) call.record["interface"] = *index;
  if (ResultCode failed = failure("WlanDisconnect")) return call.done(failed);
  if (!index) return call.done(kErrorInvalidParameter);
  connected_[*index] = nullptr;  // not connected is already disconnected
  return call.done(kSuccess);
}

}  // namespace wlan::sim
