#include "wlan/wpa_supplicant/supplicant_interface.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "wlan/wpa_supplicant/control_dir.h"

namespace wlan::wpa {

namespace {

constexpr int kHeartbeatMs = 1000;
// More access points than any scan holds; a supplicant that lists more is
// answering garbage.
constexpr int kMaxAccessPoints = 4096;

}  // namespace

std::string printable(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text.push_back(static_cast<char>(byte));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text;
}

SupplicantInterface::SupplicantInterface(std::string name, std::string socketPath,
                                         std::unique_ptr<CtrlConnection> control)
    : name_(std::move(name)),
      socketPath_(std::move(socketPath)),
      guid_(interfaceGuid(name_)),
      control_(std::move(control)) {}

ResultCode SupplicantInterface::ask(std::string_view command, std::string_view step,
                                    std::string* reply) {
  switch (control_->request(command, reply)) {
    case Answer::kReplied:
      return kSuccess;
    case Answer::kGone:
      std::fprintf(stderr, "wifi-client: wpa_supplicant on %s stopped answering (%.*s)\n",
                   name_.c_str(), static_cast<int>(step.size()), step.data());
      return kErrorGenFailure;
    case Answer::kSilent:
      std::fprintf(stderr, "wifi-client: wpa_supplicant on %s did not answer %.*s in time\n",
                   name_.c_str(), static_cast<int>(step.size()), step.data());
      return kErrorGenFailure;
  }
  return kErrorGenFailure;
}

ResultCode SupplicantInterface::order(std::string_view command, std::string_view step) {
  std::string reply;
  if (ResultCode result = ask(command, step, &reply); result != kSuccess) return result;
  if (isOk(reply)) return kSuccess;
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  std::fprintf(stderr, "wifi-client: wpa_supplicant on %s refused %.*s (it answered \"%s\")\n",
               name_.c_str(), static_cast<int>(step.size()), step.data(),
               printable(reply.substr(0, 40)).c_str());
  return kErrorGenFailure;
}

ResultCode SupplicantInterface::unreadable(std::string_view step) {
  std::fprintf(stderr, "wifi-client: wpa_supplicant on %s gave an unreadable answer to %.*s\n",
               name_.c_str(), static_cast<int>(step.size()), step.data());
  return kErrorGenFailure;
}

ResultCode SupplicantInterface::networks(std::vector<ConfiguredNetwork>* list) {
  std::string reply;
  if (ResultCode result = ask("LIST_NETWORKS", "LIST_NETWORKS", &reply); result != kSuccess) {
    return result;
  }
  auto parsed = parseNetworkList(reply);
  if (!parsed) return unreadable("LIST_NETWORKS");
  *list = std::move(*parsed);
  return kSuccess;
}

ResultCode SupplicantInterface::networksNamed(const std::string& profileName,
                                              std::vector<int>* ids) {
  ids->clear();
  std::vector<ConfiguredNetwork> all;
  if (ResultCode result = networks(&all); result != kSuccess) return result;
  for (const ConfiguredNetwork& network : all) {
    std::string reply;
    std::string command = "GET_NETWORK " + std::to_string(network.id) + " id_str";
    if (ResultCode result = ask(command, "GET_NETWORK id_str", &reply); result != kSuccess) {
      return result;
    }
    // FAIL: the network has no id_str, so it is no profile of ours.
    if (reply == "FAIL" || reply == "FAIL\n") continue;
    auto idStr = decodeStringValue(reply);
    if (!idStr) return unreadable("GET_NETWORK id_str");
    if (*idStr == profileName) ids->push_back(network.id);
  }
  return kSuccess;
}

ResultCode SupplicantInterface::scanResults(std::vector<BssRecord>* records) {
  records->clear();
  char mask[32];
  std::snprintf(mask, sizeof mask, " MASK=0x%x", kBssFieldMask);
  std::string command = std::string("BSS FIRST") + mask;
  for (int count = 0;; ++count) {
    std::string reply;
    if (ResultCode result = ask(command, "BSS", &reply); result != kSuccess) return result;
    if (reply.empty()) return kSuccess;  // past the last entry
    auto record = parseBss(reply);
    if (!record || count == kMaxAccessPoints) return unreadable("BSS");
    command = "BSS NEXT-" + std::to_string(record->id) + mask;
    records->push_back(std::move(*record));
  }
}

ResultCode SupplicantInterface::openMonitor(std::unique_ptr<CtrlConnection>* monitor) {
  int error = 0;
  *monitor = CtrlConnection::open(socketPath_, &error);
  if (*monitor == nullptr) {
    std::fprintf(stderr, "wifi-client: cannot open a second connection to %s (%s)\n",
                 socketPath_.c_str(), std::strerror(error));
    return kErrorGenFailure;
  }
  if (!(*monitor)->attach()) {
    monitor->reset();
    std::fprintf(stderr, "wifi-client: wpa_supplicant on %s refused to send its events\n",
                 name_.c_str());
    return kErrorGenFailure;
  }
  return kSuccess;
}

ResultCode SupplicantInterface::waitFor(CtrlConnection& monitor, int timeoutMs,
                                        const Decision& decide) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (;;) {
      int pending = monitor.pending();
      if (pending == 0) break;
      std::string message;
      if (pending < 0 || !monitor.receive(&message)) {
        std::fprintf(stderr, "wifi-client: lost the event connection to wpa_supplicant on %s\n",
                     name_.c_str());
        return kErrorGenFailure;
      }
      if (std::optional<ResultCode> result = decide(parseEvent(message))) return *result;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return kErrorTimeout;
    pollfd ready{monitor.descriptor(), POLLIN, 0};
    int count = poll(&ready, 1, static_cast<int>(std::min<long long>(left, kHeartbeatMs)));
    if (count < 0 && errno != EINTR) {
      std::fprintf(stderr, "wifi-client: waiting for wpa_supplicant on %s failed (%s)\n",
                   name_.c_str(), std::strerror(errno));
      return kErrorGenFailure;
    }
    if (count == 0) {
      std::string reply;
      if (ResultCode result = ask("PING", "PING", &reply); result != kSuccess) return result;
      if (reply.rfind("PONG", 0) != 0) return unreadable("PING");
    } else if (count > 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      std::fprintf(stderr, "wifi-client: lost the event connection to wpa_supplicant on %s\n",
                   name_.c_str());
      return kErrorGenFailure;
    }
  }
}

}  // namespace wlan::wpa
