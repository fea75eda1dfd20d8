// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/configured_networks.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace wlan::wpa {

namespace {

// More networks than any configuration: a supplicant that lists more is
// answering garbage.
constexpr std::size_t kMaxNetworks = 100000;
// The supplicant's reply buffer, and the longest LIST_NETWORKS line: an id,
// an SSID of 32 bytes each escaped as \xHH, a BSSID, every flag.
constexpr std::size_t kReplyLimit = 4096;
constexpr std::size_t kLongestNetworkLine = 10 + 1 + 32 * 4 + 1 + 17 + 1 + 64 + 1;

}  // namespace

void ConfiguredNetworks::aheadReply(std::size_t index, std::string reply) {
  if (ahead_ && index < ahead_->replies.size()) ahead_->replies[index] = std::move(reply);
}

void ConfiguredNetworks::forget() {
  ahead_.reset();
  namesWanted_ = false;
}

ResultCode ConfiguredNetworks::listNetworks(std::vector<ConfiguredNetwork>* list, bool between) {
  list->clear();
  std::string command = "LIST_NETWORKS";
  auto unreadableList = [&] {
    return between ? kErrorGenFailure : channel_.unreadable("LIST_NETWORKS");
  };
  // Until a reply adds nothing: a reply never says whether it was cut.
  for (;;) {
    std::string reply;
    if (between) {
      CtrlConnection& control = channel_.connection();
      control.dropStale();
      if (control.post(command) != Answer::kReplied) return kErrorGenFailure;
      if (!awaitReply(Deadline(kRequestMs))) {
        // Given up (for an operation, or late): its reply, if one comes, is
        // read and dropped before the next request, never taken for its.
        channel_.addPosted({"LIST_NETWORKS", true, {}, false, std::numeric_limits<int>::max()});
        return kErrorGenFailure;
      }
      if (control.collect(&reply, kRequestMs) != Answer::kReplied) return kErrorGenFailure;
    } else if (ResultCode result = channel_.ask(command, "LIST_NETWORKS", &reply);
               result != kSuccess) {
      return result;
    }
    auto part = parseNetworkList(reply);
    if (!part) return unreadableList();
    if (part->empty()) return kSuccess;
    for (ConfiguredNetwork& network : *part) {
      // Ids grow along the list; anything else would never end.
      if (!list->empty() && network.id <= list->back().id) return unreadableList();
      list->push_back(std::move(network));
    }
    if (list->size() > kMaxNetworks) return unreadableList();
    // The supplicant cuts a reply only when the next line would not fit in
    // its 4 KB; with room left for the longest line, this one was whole.
    if (reply.size() + kLongestNetworkLine < kReplyLimit) return kSuccess;
    command = "LIST_NETWORKS LAST_ID=" + std::to_string(list->back().id);
  }
}

ResultCode ConfiguredNetworks::named(const std::string& profileName, std::vector<int>* ids,
                                     std::vector<ConfiguredNetwork>* all) {
  ids->clear();
  std::vector<ConfiguredNetwork> own;
  if (all == nullptr) all = &own;
  // The list first: it also reads what was posted ahead.
  if (ResultCode result = list(all); result != kSuccess) return result;
  std::optional<NamesAhead> ahead = std::move(ahead_);
  ahead_.reset();
  namesWanted_ = false;
  // FAIL: the network has no id_str, so it is no profile of ours.
  auto noIdStr = [](const std::string& reply) { return reply == "FAIL" || reply == "FAIL\n"; };
  std::vector<std::string> commands;
  std::vector<int> asked;
  commands.reserve(all->size());
  std::size_t at = 0;  // both lists are in id order
  for (const ConfiguredNetwork& network : *all) {
    if (ahead) {
      while (at < ahead->networks.size() && ahead->networks[at].id < network.id) ++at;
      if (at < ahead->networks.size() && ahead->networks[at].id == network.id &&
          ahead->networks[at].ssid == network.ssid && ahead->replies[at]) {
        const std::string& reply = *ahead->replies[at];
        auto idStr = noIdStr(reply) ? std::nullopt : decodeStringValue(reply);
        // Another's then, and still listed as then: not asked again.
        if (noIdStr(reply) || (idStr && *idStr != profileName)) continue;
      }
    }
    commands.push_back("GET_NETWORK " + std::to_string(network.id) + " id_str");
    asked.push_back(network.id);
  }
  std::vector<std::string> replies;
  if (ResultCode result = channel_.askAll(commands, "GET_NETWORK id_str", &replies);
      result != kSuccess) {
    return result;
  }
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (noIdStr(replies[i])) continue;
    auto idStr = decodeStringValue(replies[i]);
    if (!idStr) return channel_.unreadable("GET_NETWORK id_str");
    if (*idStr == profileName) ids->push_back(asked[i]);
  }
  return kSuccess;
}

void ConfiguredNetworks::readAhead(const std::atomic<bool>& wanted, int wakeFd) {
  // Only to the supplicant connected to, and never reading a reply that is
  // not its own: the next operation does.
  const auto& posted = channel_.posted();
  if (!channel_.answering() || channel_.served() != Served::kAsBefore ||
      !std::all_of(posted.begin(), posted.end(),
                   [](const ControlChannel::Posted& one) { return one.ahead >= 0; })) {
    return;
  }
  wanted_ = &wanted;
  wakeFd_ = wakeFd;
  const bool quiet = channel_.quiet();
  channel_.setQuiet(true);
  bool failed = false;
  if (!ahead_) {
    // Its request drops what waits on the socket: nothing is posted.
    NamesAhead fresh;
    failed = !posted.empty() || listNetworks(&fresh.networks, true) != kSuccess;
    fresh.replies.resize(fresh.networks.size());
    if (!failed) ahead_ = std::move(fresh);
  }
  const std::size_t most = ControlChannel::window();
  while (!failed && ahead_->posted < ahead_->networks.size() && !wanted) {
    if (posted.size() >= most) {
      failed = !awaitReply(Deadline(kRequestMs)) || !channel_.settleOne(Deadline(kRequestMs));
      continue;
    }
    const std::size_t index = ahead_->posted;
    Answer answer = channel_.connection().post(
        "GET_NETWORK " + std::to_string(ahead_->networks[index].id) + " id_str");
    if (answer == Answer::kSilent && !posted.empty()) {
      failed = !awaitReply(Deadline(kRequestMs)) || !channel_.settleOne(Deadline(kRequestMs));
      continue;
    }
    // Gone or silent: the next operation finds out what became of it.
    if (answer != Answer::kReplied) {
      failed = true;
      break;
    }
    channel_.addPosted({"GET_NETWORK id_str", true, {}, false, static_cast<int>(index)});
    ++ahead_->posted;
  }
  // Stopped for an operation, which reads what was posted; else read now.
  while (!wanted && !posted.empty() && awaitReply(Deadline(kRequestMs)) &&
         channel_.settleOne(Deadline(kRequestMs))) {
  }
  if (failed || (ahead_ && ahead_->posted == ahead_->networks.size())) namesWanted_ = false;
  channel_.setQuiet(quiet);
  wanted_ = nullptr;
  wakeFd_ = -1;
}

bool ConfiguredNetworks::awaitReply(const Deadline& deadline) {
  for (;;) {
    // An operation that wants the interface reads what is still to come
    // itself, and finds out at once whether a supplicant is still there.
    if (*wanted_) return false;
    pollfd ready[3] = {{channel_.connection().descriptor(), POLLIN, 0},
                       {monitor_.descriptor(), POLLIN, 0},
                       {wakeFd_, POLLIN, 0}};
    const int left = deadline.left();
    const int count = left > 0 ? ::poll(ready, 3, left) : 0;
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    if (ready[2].revents != 0) {
      char bytes[16];
      while (::read(wakeFd_, bytes, sizeof bytes) > 0) {
      }
    }
    if ((ready[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      monitor_.broke();
    } else if (ready[1].revents != 0) {
      monitor_.drain();
    }
    if (ready[0].revents != 0) return true;
  }
}

}  // namespace wlan::wpa
