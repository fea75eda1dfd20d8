// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/supplicant_interface.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "wlan/wpa_supplicant/control_dir.h"
#include "wlan/wpa_supplicant/interruption.h"

namespace wlan::wpa {

namespace {

constexpr int kHeartbeatMs = 1000;
// The longest event the supplicant sends (its buffer), with room to spare.
constexpr std::size_t kEventBytes = 8192;
// More access points than any scan holds, and more networks than any
// configuration: a supplicant that lists more is answering garbage.
constexpr std::size_t kMaxAccessPoints = 4096;
constexpr std::size_t kMaxNetworks = 100000;
// The supplicant's reply buffer, and the longest LIST_NETWORKS line: an id,
// an SSID of 32 bytes each escaped as \xHH, a BSSID, every flag.
constexpr std::size_t kReplyLimit = 4096;
constexpr std::size_t kLongestNetworkLine = 10 + 1 + 32 * 4 + 1 + 17 + 1 + 64 + 1;

using Clock = std::chrono::steady_clock;

// The socket file at `path`, 0 when there is none: its inode, and its
// change time, since a file system may give a new file the inode number of
// one just removed.
unsigned long fileOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  unsigned long changed = static_cast<unsigned long>(status.st_ctim.tv_sec) * 1000000000UL +
                          static_cast<unsigned long>(status.st_ctim.tv_nsec);
  return (static_cast<unsigned long>(status.st_ino) ^ (changed * 0x9e3779b97f4a7c15UL)) | 1;
}

enum class Served { kAsBefore, kGone, kRestarted };

// Who serves the socket file `path`, which was file `file` when connected
// to, found out without a request: connecting to a datagram socket
// nobody is bound to is refused.
Served servedAt(const std::string& path, unsigned long file) {
  unsigned long now = fileOf(path);
  if (now == 0) return Served::kGone;
  if (now != file) return Served::kRestarted;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Served::kAsBefore;
  path.copy(address.sun_path, path.size());
  int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return Served::kAsBefore;  // cannot tell
  bool refused = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                 (errno == ECONNREFUSED || errno == ENOENT);
  ::close(probe);
  return refused ? Served::kGone : Served::kAsBefore;
}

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
      control_(std::move(control)),
      socketFile_(fileOf(socketPath_)) {}

SupplicantInterface::~SupplicantInterface() {
  stopIdle();
  sendLater(true);
  settle();
  tellUnsaved();
  letGo();
}

void SupplicantInterface::guard() {
  if (guarding_) return;
  interruption::hold();
  guarding_ = true;
}

bool SupplicantInterface::interrupted() const { return guarding_ && interruption::caught() != 0; }

void SupplicantInterface::letGo() {
  letGoWhenSent_ = false;
  if (!guarding_) return;
  if (interruption::caught() != 0) endInterrupted();
  guarding_ = false;
  interruption::release();
}

void SupplicantInterface::letGoOnceSent() {
  letGoWhenSent_ = true;
  if (std::none_of(later_.begin(), later_.end(),
                   [](const Later& later) { return later.command != "SAVE_CONFIG"; })) {
    letGo();
  }
}

void SupplicantInterface::endInterrupted() {
  // What gives the configuration back, to the supplicant it is meant for
  // alone; nothing saved, since the session ends before it was to be.
  dropSave();
  sendLater(false, true);
  settle();
  interruption::endAsSignalled();
}

void SupplicantInterface::postLater(std::string command, std::string step, bool refusalIsQuiet,
                                    bool needed) {
  // Before the save, which is to write what they change.
  auto save = std::find_if(later_.begin(), later_.end(),
                           [](const Later& later) { return later.command == "SAVE_CONFIG"; });
  later_.insert(save, {std::move(command), {std::move(step), refusalIsQuiet, {}, needed}});
}

void SupplicantInterface::saveLater(std::string refusedLine) {
  auto waiting = std::find_if(later_.begin(), later_.end(),
                              [](const Later& later) { return later.command == "SAVE_CONFIG"; });
  if (waiting != later_.end()) {
    if (!refusedLine.empty()) waiting->posted.refusedLine = std::move(refusedLine);
    // Last: it writes what the others change.
    std::rotate(waiting, waiting + 1, later_.end());
    return;
  }
  // FAIL: the configuration does not allow saving (update_config); said
  // only where the line was given.
  later_.push_back({"SAVE_CONFIG", {"SAVE_CONFIG", refusedLine.empty(), std::move(refusedLine)}});
}

bool SupplicantInterface::saveWaiting() const {
  return std::any_of(later_.begin(), later_.end(),
                     [](const Later& later) { return later.command == "SAVE_CONFIG"; });
}

void SupplicantInterface::dropLater() {
  std::erase_if(later_, [](const Later& later) { return later.command != "SAVE_CONFIG"; });
}

void SupplicantInterface::dropSave() {
  std::erase_if(later_, [](const Later& later) { return later.command == "SAVE_CONFIG"; });
}

void SupplicantInterface::sendLater(bool withSave, bool idle) {
  if (idle && servedAt(socketPath_, socketFile_) != Served::kAsBefore) return;
  while (!later_.empty() && (withSave || later_.front().command != "SAVE_CONFIG")) {
    Later next = std::move(later_.front());
    later_.erase(later_.begin());
    if (next.command == "SAVE_CONFIG") {
      // Only once all before it is known to be carried out.
      if (!saveBarred_) settle();
      if (saveBarred_) {
        unsavedUntold_ = true;
        if (!idle) tellUnsaved();
        continue;
      }
    }
    quiet_ = idle;
    bool sent = post(next.command, next.posted.step, next.posted.refusalIsQuiet);
    quiet_ = false;
    if (!sent && idle) {
      later_.insert(later_.begin(), std::move(next));
      gone_ = false;
      return;
    }
    if (!sent) {
      // Nothing after a request that could not be sent: a save above all.
      const bool saveLost = saveWaiting() || next.command == "SAVE_CONFIG";
      std::vector<Posted> lost{std::move(next.posted)};
      for (Later& rest : later_) lost.push_back(std::move(rest.posted));
      later_.clear();
      unconfirmed(lost);
      if (saveLost && saveBarred_) {
        unsavedUntold_ = true;
        tellUnsaved();
      }
      return;
    }
    posted_.back().refusedLine = std::move(next.posted.refusedLine);
    posted_.back().needed = next.posted.needed;
  }
  // The giving back is with the supplicant, which carries it out even if
  // the program ends now.
  if (letGoWhenSent_ && std::none_of(later_.begin(), later_.end(), [](const Later& later) {
        return later.command != "SAVE_CONFIG";
      })) {
    letGo();
  }
}

void SupplicantInterface::unconfirmed(const std::vector<Posted>& lost) {
  if (std::any_of(lost.begin(), lost.end(), [](const Posted& posted) {
        return posted.step != "SAVE_CONFIG" && posted.ahead < 0;
      })) {
    saveBarred_ = true;
  }
}

void SupplicantInterface::tellUnsaved() {
  if (!unsavedUntold_) return;
  unsavedUntold_ = false;
  std::fprintf(stderr,
               "wifi-client: wpa_supplicant on %s did not confirm that it enabled again the "
               "networks a join disabled, so its configuration is not saved\n",
               name_.c_str());
}

std::size_t SupplicantInterface::window() {
  // The supplicant's socket queues no more than net.unix.max_dgram_qlen
  // requests (10 by default).
  static const std::size_t size = [] {
    long queue = 10;
    if (std::FILE* file = std::fopen("/proc/sys/net/unix/max_dgram_qlen", "re")) {
      if (std::fscanf(file, "%ld", &queue) != 1) queue = 10;
      std::fclose(file);
    }
    return static_cast<std::size_t>(std::clamp(queue, 1L, 8L));
  }();
  return size;
}

bool SupplicantInterface::post(std::string_view command, std::string_view step,
                               bool refusalIsQuiet) {
  // The replies waiting read first, down to the window.
  while (posted_.size() >= window()) {
    if (!settleOne(Deadline(kRequestMs))) return false;
  }
  // A refused send is not met by connecting again: what was left for
  // later belongs to the supplicant it was meant for.
  Answer answer = control_->post(command);
  // The supplicant's socket holds only so many requests (10 by default,
  // net.unix.max_dgram_qlen): each reply read makes room for one more.
  while (answer == Answer::kSilent && !posted_.empty()) {
    if (!settleOne(Deadline(kRequestMs))) return false;
    answer = control_->post(command);
  }
  if (answer != Answer::kReplied) {
    gone_ = answer == Answer::kGone;
    report(answer, step);
    return false;
  }
  posted_.push_back({std::string(step), refusalIsQuiet, {}});
  return true;
}

void SupplicantInterface::settle() {
  const Deadline deadline(kRequestMs);
  while (!posted_.empty() && settleOne(deadline)) {
  }
  posted_.clear();
}

bool SupplicantInterface::settleOne(const Deadline& deadline) {
  // A supplicant gone or restarted since will not answer: the next request
  // finds out which.
  if (servedAt(socketPath_, socketFile_) != Served::kAsBefore) {
    unconfirmed(posted_);
    posted_.clear();
    return false;
  }
  std::string reply;
  Answer answer = control_->collect(&reply, deadline.request());
  if (answer != Answer::kReplied) {
    report(answer, posted_.front().step);
    unconfirmed(posted_);
    posted_.clear();
    return false;
  }
  Posted posted = std::move(posted_.front());
  posted_.erase(posted_.begin());
  if (posted.ahead >= 0) {
    if (ahead_ && static_cast<std::size_t>(posted.ahead) < ahead_->replies.size()) {
      ahead_->replies[static_cast<std::size_t>(posted.ahead)] = std::move(reply);
    }
    return true;
  }
  if (!isOk(reply) && posted.needed) barSave();
  if (!isOk(reply) && !posted.refusedLine.empty()) {
    std::fprintf(stderr, "%s\n", posted.refusedLine.c_str());
  } else if (!isOk(reply) && !posted.refusalIsQuiet) {
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    std::fprintf(stderr, "wifi-client: wpa_supplicant on %s refused %s (it answered \"%s\")\n",
                 name_.c_str(), posted.step.c_str(), printable(reply.substr(0, 40)).c_str());
  }
  return true;
}

Answer SupplicantInterface::exchange(std::string_view command, std::string* reply, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // What was left for a supplicant restarted since is not for its successor.
  if (!pinned_ && (!later_.empty() || !posted_.empty()) &&
      servedAt(socketPath_, socketFile_) == Served::kRestarted) {
    reopen();
  }
  tellUnsaved();
  sendLater(false);
  settle();
  Answer answer = control_->request(command, reply, timeoutMs);
  // An operation that has heard from this supplicant goes on with it alone:
  // the connection reaches no other.
  if (answer == Answer::kGone && !pinned_ && reopen()) {
    answer = control_->request(command, reply, millisecondsUntil(deadline));
  }
  gone_ = answer == Answer::kGone;
  if (answer == Answer::kReplied && busy_) pinned_ = true;
  return answer;
}

bool SupplicantInterface::reopen() {
  // A supplicant restarted (an upgrade, systemctl restart) serves the same
  // path again; one without a successor leaves nothing to connect to. What
  // was posted to the old one is answered by nobody.
  int error = 0;
  auto fresh = CtrlConnection::open(socketPath_, &error);
  if (fresh == nullptr) return false;
  control_ = std::move(fresh);
  socketFile_ = fileOf(socketPath_);
  forgetSupplicant();
  return true;
}

void SupplicantInterface::forgetSupplicant() {
  if (made) lostProfile_ = made->profileName;
  made.reset();
  ahead_.reset();
  namesWanted_ = false;
  unconfirmed(posted_);
  posted_.clear();
  std::vector<Posted> unsent;
  for (const Later& later : later_) unsent.push_back(later.posted);
  unconfirmed(unsent);
  // A save is harmless to a successor (and barred after a tidying lost).
  dropLater();
}

std::optional<SupplicantInterface::MadeNetwork> SupplicantInterface::takeMade(
    const std::string& profileName, bool* lost) {
  std::optional<MadeNetwork> taken = std::move(made);
  made.reset();
  if (taken && servedAt(socketPath_, socketFile_) != Served::kAsBefore) {
    lostProfile_ = taken->profileName;
    taken.reset();
  }
  *lost = !lostProfile_.empty() && lostProfile_ == profileName;
  lostProfile_.clear();
  if (taken && taken->profileName != profileName) taken.reset();
  if (taken) pinned_ = true;  // its id is this supplicant's
  return taken;
}

ResultCode SupplicantInterface::report(Answer answer, std::string_view step) {
  if (quiet_) return answer == Answer::kReplied ? kSuccess : kErrorGenFailure;
  switch (answer) {
    case Answer::kReplied:
      return kSuccess;
    case Answer::kGone:
    case Answer::kSilent:
      // A request sent as the supplicant died is lost with it, unanswered:
      // a successor at its socket says why.
      if ((pinned_ || answer == Answer::kSilent) &&
          servedAt(socketPath_, socketFile_) == Served::kRestarted) {
        std::fprintf(stderr,
                     "wifi-client: wpa_supplicant on %s was restarted during the operation "
                     "(%.*s)\n",
                     name_.c_str(), static_cast<int>(step.size()), step.data());
        return kErrorGenFailure;
      }
      if (answer == Answer::kSilent) {
        std::fprintf(stderr, "wifi-client: wpa_supplicant on %s did not answer %.*s in time\n",
                     name_.c_str(), static_cast<int>(step.size()), step.data());
        return kErrorGenFailure;
      }
      std::fprintf(stderr, "wifi-client: wpa_supplicant on %s stopped answering (%.*s)\n",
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
  return listNetworks(list, false);
}

ResultCode SupplicantInterface::listNetworks(std::vector<ConfiguredNetwork>* list, bool between) {
  list->clear();
  std::string command = "LIST_NETWORKS";
  auto unreadableList = [&] { return between ? kErrorGenFailure : unreadable("LIST_NETWORKS"); };
  // Until a reply adds nothing: a reply never says whether it was cut.
  for (;;) {
    std::string reply;
    if (between) {
      control_->dropStale();
      if (control_->post(command) != Answer::kReplied) return kErrorGenFailure;
      if (!awaitReply(Deadline(kRequestMs))) {
        // Given up (for an operation, or late): its reply, if one comes, is
        // read and dropped before the next request, never taken for its.
        posted_.push_back({"LIST_NETWORKS", true, {}, false, std::numeric_limits<int>::max()});
        return kErrorGenFailure;
      }
      if (control_->collect(&reply, kRequestMs) != Answer::kReplied) return kErrorGenFailure;
    } else if (ResultCode result = ask(command, "LIST_NETWORKS", &reply); result != kSuccess) {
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

ResultCode SupplicantInterface::networksNamed(const std::string& profileName, std::vector<int>* ids,
                                              std::vector<ConfiguredNetwork>* all) {
  ids->clear();
  std::vector<ConfiguredNetwork> own;
  if (all == nullptr) all = &own;
  // The list first: it also reads what was posted ahead.
  if (ResultCode result = networks(all); result != kSuccess) return result;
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
  if (ResultCode result = askAll(commands, "GET_NETWORK id_str", &replies); result != kSuccess) {
    return result;
  }
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (noIdStr(replies[i])) continue;
    auto idStr = decodeStringValue(replies[i]);
    if (!idStr) return unreadable("GET_NETWORK id_str");
    if (*idStr == profileName) ids->push_back(asked[i]);
  }
  return kSuccess;
}

void SupplicantInterface::readAhead() {
  // Only to the supplicant connected to, after what was left for later, and
  // never reading a reply that is not its own: the next operation does.
  if (gone_ || !later_.empty() || servedAt(socketPath_, socketFile_) != Served::kAsBefore ||
      !std::all_of(posted_.begin(), posted_.end(),
                   [](const Posted& posted) { return posted.ahead >= 0; })) {
    return;
  }
  const bool quiet = quiet_;
  quiet_ = true;
  bool failed = false;
  if (!ahead_) {
    // Its request drops what waits on the socket: nothing is posted.
    NamesAhead fresh;
    failed = !posted_.empty() || listNetworks(&fresh.networks, true) != kSuccess;
    fresh.replies.resize(fresh.networks.size());
    if (!failed) ahead_ = std::move(fresh);
  }
  const std::size_t most = window();
  while (!failed && ahead_->posted < ahead_->networks.size() && !wanted_) {
    if (posted_.size() >= most) {
      failed = !awaitReply(Deadline(kRequestMs)) || !settleOne(Deadline(kRequestMs));
      continue;
    }
    const std::size_t index = ahead_->posted;
    Answer answer =
        control_->post("GET_NETWORK " + std::to_string(ahead_->networks[index].id) + " id_str");
    if (answer == Answer::kSilent && !posted_.empty()) {
      failed = !awaitReply(Deadline(kRequestMs)) || !settleOne(Deadline(kRequestMs));
      continue;
    }
    // Gone or silent: the next operation finds out what became of it.
    if (answer != Answer::kReplied) {
      failed = true;
      break;
    }
    posted_.push_back({"GET_NETWORK id_str", true, {}, false, static_cast<int>(index)});
    ++ahead_->posted;
  }
  // Stopped for an operation, which reads what was posted; else read now.
  while (!wanted_ && !posted_.empty() && awaitReply(Deadline(kRequestMs)) &&
         settleOne(Deadline(kRequestMs))) {
  }
  if (failed || (ahead_ && ahead_->posted == ahead_->networks.size())) namesWanted_ = false;
  quiet_ = quiet;
}

bool SupplicantInterface::awaitReply(const Deadline& deadline) {
  for (;;) {
    // An operation that wants the interface reads what is still to come
    // itself, and finds out at once whether a supplicant is still there.
    if (wanted_) return false;
    const bool watching = monitor_ != nullptr && !monitorBroken_;
    pollfd ready[3] = {{control_->descriptor(), POLLIN, 0},
                       {watching ? monitor_->descriptor() : -1, POLLIN, 0},
                       {wake_[0], POLLIN, 0}};
    const int left = deadline.left();
    const int count = left > 0 ? ::poll(ready, 3, left) : 0;
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    if (ready[2].revents != 0) {
      char bytes[16];
      while (::read(wake_[0], bytes, sizeof bytes) > 0) {
      }
    }
    if ((ready[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      monitorBroken_ = true;
      heard_ = true;
    } else if (ready[1].revents != 0) {
      drainMonitor();
    }
    if (ready[0].revents != 0) return true;
  }
}

ResultCode SupplicantInterface::askAll(const std::vector<std::string>& commands,
                                       std::string_view step, std::vector<std::string>* replies) {
  replies->clear();
  tellUnsaved();
  sendLater(false);
  settle();
  control_->dropStale();
  const std::size_t most = window();
  std::size_t sent = 0;
  while (replies->size() < commands.size()) {
    while (sent < commands.size() && sent - replies->size() < most) {
      Answer answer = control_->post(commands[sent]);
      // The supplicant's socket is full: a reply read makes room.
      if (answer == Answer::kSilent && sent > replies->size()) break;
      if (answer != Answer::kReplied) {
        gone_ = answer == Answer::kGone;
        return report(answer, step);
      }
      ++sent;
    }
    std::string reply;
    if (Answer answer = control_->collect(&reply, kRequestMs); answer != Answer::kReplied) {
      return report(answer, step);
    }
    replies->push_back(std::move(reply));
  }
  if (busy_ && !commands.empty()) pinned_ = true;
  return kSuccess;
}

ResultCode SupplicantInterface::scanResults(std::vector<BssRecord>* records, bool mayReuse) {
  // Attached before the read, the monitor hears of any change after it.
  bool watched = attachMonitor(true) && drainMonitor();
  if (watched && mayReuse && knownValid_ && !heard_) {
    *records = known_;
    return kSuccess;
  }
  heard_ = false;
  knownValid_ = false;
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
    if (batch->last) break;
    if (records->size() > kMaxAccessPoints) return unreadable("BSS");
  }
  // An event during the read may come from a change it half saw.
  if (watched && drainMonitor() && !heard_) {
    known_ = *records;
    knownValid_ = true;
  }
  return kSuccess;
}

bool SupplicantInterface::attachMonitor(bool quiet) {
  // A supplicant restarted since sends its events to monitors of its own.
  if (monitor_ != nullptr && !monitorBroken_ && fileOf(socketPath_) == monitorFile_) return true;
  monitor_.reset();
  monitorBroken_ = false;
  heard_ = true;
  int error = 0;
  monitor_ = CtrlConnection::open(socketPath_, &error);
  if (monitor_ == nullptr) {
    if (!quiet) {
      std::fprintf(stderr, "wifi-client: cannot open a second connection to %s (%s)\n",
                   socketPath_.c_str(), std::strerror(error));
    }
    return false;
  }
  monitorFile_ = fileOf(socketPath_);
  if (!monitor_->attach(kRequestMs)) {
    monitor_.reset();
    if (!quiet) {
      std::fprintf(stderr, "wifi-client: wpa_supplicant on %s refused to send its events\n",
                   name_.c_str());
    }
    return false;
  }
  return true;
}

bool SupplicantInterface::drainMonitor() {
  char message[kEventBytes];
  for (;;) {
    std::size_t length = 0;
    int got = monitor_->next(message, sizeof message, &length);
    if (got == 0) return true;
    if (got < 0) {
      monitorBroken_ = true;
      heard_ = true;
      return false;
    }
    if (parseEvent(std::string_view(message, length)).touchesScan) heard_ = true;
  }
}

CtrlConnection* SupplicantInterface::monitor() {
  if (!attachMonitor(false)) return nullptr;
  if (!drainMonitor() && !attachMonitor(false)) return nullptr;
  return monitor_.get();
}

ResultCode SupplicantInterface::waitFor(CtrlConnection& monitor, const Deadline& deadline,
                                        const Decision& decide) {
  char message[kEventBytes];
  for (;;) {
    for (;;) {
      std::size_t length = 0;
      int got = monitor.next(message, sizeof message, &length);
      if (got == 0) break;
      if (got < 0) {
        monitorBroken_ = true;
        heard_ = true;
        std::fprintf(stderr, "wifi-client: lost the event connection to wpa_supplicant on %s\n",
                     name_.c_str());
        return kErrorGenFailure;
      }
      const Event event = parseEvent(std::string_view(message, length));
      if (event.touchesScan) heard_ = true;
      if (std::optional<ResultCode> result = decide(event)) return *result;
    }
    // A signal that ends the session ends the wait: the caller gives back
    // what it changed.
    if (interrupted()) return kErrorGenFailure;
    int left = deadline.left();
    if (left <= 0) return kErrorTimeout;
    pollfd watched[2] = {{monitor.descriptor(), POLLIN, 0},
                         {guarding_ ? interruption::descriptor() : -1, POLLIN, 0}};
    int count = poll(watched, 2, std::min(left, kHeartbeatMs));
    const pollfd& ready = watched[0];
    if (count > 0 && ready.revents == 0) continue;
    if (count < 0 && errno != EINTR) {
      std::fprintf(stderr, "wifi-client: waiting for wpa_supplicant on %s failed (%s)\n",
                   name_.c_str(), std::strerror(errno));
      return kErrorGenFailure;
    }
    if (count == 0) {
      if (deadline.left() <= 0) return kErrorTimeout;
      switch (servedAt(socketPath_, socketFile_)) {
        case Served::kAsBefore:
          break;
        case Served::kGone:
          gone_ = true;
          return report(Answer::kGone, "waiting for its events");
        case Served::kRestarted:
          std::fprintf(stderr,
                       "wifi-client: wpa_supplicant on %s was restarted while the client waited "
                       "for it\n",
                       name_.c_str());
          return kErrorGenFailure;
      }
    } else if (count > 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      monitorBroken_ = true;
      std::fprintf(stderr, "wifi-client: lost the event connection to wpa_supplicant on %s\n",
                   name_.c_str());
      return kErrorGenFailure;
    }
  }
}

}  // namespace wlan::wpa
