#include "wlan/wpa_supplicant/supplicant_interface.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "wlan/wpa_supplicant/control_dir.h"

namespace wlan::wpa {

namespace {

constexpr int kHeartbeatMs = 1000;
// More access points than any scan holds, and more networks than any
// configuration: a supplicant that lists more is answering garbage.
constexpr std::size_t kMaxAccessPoints = 4096;
constexpr std::size_t kMaxNetworks = 100000;

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

}  // namespace

int Deadline::left() const { return millisecondsUntil(end_); }

SupplicantInterface::SupplicantInterface(std::string name, std::string socketPath,
                                         std::unique_ptr<CtrlConnection> control)
    : name_(std::move(name)),
      socketPath_(std::move(socketPath)),
      guid_(interfaceGuid(name_)),
      control_(std::move(control)) {}

Answer SupplicantInterface::exchange(std::string_view command, std::string* reply, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Answer answer = control_->request(command, reply, timeoutMs);
  if (answer == Answer::kGone) {
    // A supplicant restarted (an upgrade, systemctl restart) serves the
    // same path again; one without a successor leaves nothing to connect to.
    int error = 0;
    if (auto fresh = CtrlConnection::open(socketPath_, &error)) {
      control_ = std::move(fresh);
      ++reopened_;
      answer = control_->request(command, reply, millisecondsUntil(deadline));
    }
  }
  gone_ = answer == Answer::kGone;
  return answer;
}

ResultCode SupplicantInterface::report(Answer answer, std::string_view step) {
  switch (answer) {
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

ResultCode SupplicantInterface::ask(std::string_view command, std::string_view step,
                                    std::string* reply, int timeoutMs) {
  return report(exchange(command, reply, timeoutMs), step);
}

ResultCode SupplicantInterface::order(std::string_view command, std::string_view step,
                                      int timeoutMs) {
  std::string reply;
  if (ResultCode result = ask(command, step, &reply, timeoutMs); result != kSuccess) return result;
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
  list->clear();
  std::string command = "LIST_NETWORKS";
  // Until a reply adds nothing: a reply never says whether it was cut.
  for (;;) {
    std::string reply;
    if (ResultCode result = ask(command, "LIST_NETWORKS", &reply); result != kSuccess) {
      return result;
    }
    auto part = parseNetworkList(reply);
    if (!part) return unreadable("LIST_NETWORKS");
    if (part->empty()) return kSuccess;
    for (const ConfiguredNetwork& network : *part) {
      // Ids grow along the list; anything else would never end.
      if (!list->empty() && network.id <= list->back().id) return unreadable("LIST_NETWORKS");
      list->push_back(network);
    }
    if (list->size() > kMaxNetworks) return unreadable("LIST_NETWORKS");
    command = "LIST_NETWORKS LAST_ID=" + std::to_string(list->back().id);
  }
}

ResultCode SupplicantInterface::networksNamed(const std::string& profileName, std::vector<int>* ids,
                                              std::vector<ConfiguredNetwork>* all) {
  ids->clear();
  std::vector<ConfiguredNetwork> own;
  if (all == nullptr) all = &own;
  if (ResultCode result = networks(all); result != kSuccess) return result;
  for (const ConfiguredNetwork& network : *all) {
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
  // By id range rather than BSS NEXT-<id>: an entry that expires between
  // two requests leaves no hole, and one reply carries many entries.
  for (long long from = 0;;) {
    std::string reply;
    std::string command = "BSS RANGE=" + std::to_string(from) + "-" + mask;
    if (ResultCode result = ask(command, "BSS", &reply); result != kSuccess) return result;
    auto batch = parseBssBatch(reply);
    if (!batch) return unreadable("BSS");
    for (BssRecord& record : batch->records) {
      if (record.id < from) return unreadable("BSS");
      from = static_cast<long long>(record.id) + 1;
      records->push_back(std::move(record));
    }
    if (batch->last) return kSuccess;
    if (records->size() > kMaxAccessPoints) return unreadable("BSS");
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
  if (!(*monitor)->attach(kRequestMs)) {
    monitor->reset();
    std::fprintf(stderr, "wifi-client: wpa_supplicant on %s refused to send its events\n",
                 name_.c_str());
    return kErrorGenFailure;
  }
  return kSuccess;
}

ResultCode SupplicantInterface::waitFor(CtrlConnection& monitor, const Deadline& deadline,
                                        const Decision& decide) {
  const int reopened = reopened_;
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
    int left = deadline.left();
    if (left <= 0) return kErrorTimeout;
    pollfd ready{monitor.descriptor(), POLLIN, 0};
    int count = poll(&ready, 1, std::min(left, kHeartbeatMs));
    if (count < 0 && errno != EINTR) {
      std::fprintf(stderr, "wifi-client: waiting for wpa_supplicant on %s failed (%s)\n",
                   name_.c_str(), std::strerror(errno));
      return kErrorGenFailure;
    }
    if (count == 0) {
      if (deadline.left() <= 0) return kErrorTimeout;
      std::string reply;
      Answer answer = exchange("PING", &reply, deadline.request());
      if (answer == Answer::kSilent && deadline.left() <= 0) return kErrorTimeout;
      if (ResultCode result = report(answer, "PING"); result != kSuccess) return result;
      if (reply.rfind("PONG", 0) != 0) return unreadable("PING");
      if (reopened_ != reopened) {
        std::fprintf(stderr,
                     "wifi-client: wpa_supplicant on %s was restarted while the client waited for "
                     "it\n",
                     name_.c_str());
        return kErrorGenFailure;
      }
    } else if (count > 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      std::fprintf(stderr, "wifi-client: lost the event connection to wpa_supplicant on %s\n",
                   name_.c_str());
      return kErrorGenFailure;
    }
  }
}

}  // namespace wlan::wpa
