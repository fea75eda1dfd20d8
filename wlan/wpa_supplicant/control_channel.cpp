// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/control_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "wlan/shared/text.h"
#include "wlan/wpa_supplicant/reply_text.h"

namespace wlan::wpa {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

}  // namespace

int Deadline::left() const { return millisecondsUntil(end_); }

ControlChannel::ControlChannel(const std::string& name, std::string socketPath,
                               std::unique_ptr<CtrlConnection> control, SaveBar& bar, Owner& owner)
    : name_(name),
      socketPath_(std::move(socketPath)),
      control_(std::move(control)),
      bar_(bar),
      owner_(owner),
      socketFile_(fileOf(socketPath_)) {}

void ControlChannel::beginOperation() {
  inOperation_ = true;
  pinned_ = false;
}

void ControlChannel::unconfirmed(const std::vector<Posted>& lost) {
  if (std::any_of(lost.begin(), lost.end(), [](const Posted& posted) {
        return posted.step != "SAVE_CONFIG" && posted.ahead < 0;
      })) {
    bar_.bar();
  }
}

std::size_t ControlChannel::window() {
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

bool ControlChannel::post(std::string_view command, std::string_view step, bool refusalIsQuiet) {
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

void ControlChannel::settle() {
  const Deadline deadline(kRequestMs);
  while (!posted_.empty() && settleOne(deadline)) {
  }
  posted_.clear();
}

bool ControlChannel::settleOne(const Deadline& deadline) {
  // A supplicant gone or restarted since will not answer: the next request
  // finds out which.
  if (served() != Served::kAsBefore) {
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
    owner_.aheadReply(static_cast<std::size_t>(posted.ahead), std::move(reply));
    return true;
  }
  if (!isOk(reply) && posted.needed) bar_.bar();
  if (!isOk(reply) && !posted.refusedLine.empty()) {
    std::fprintf(stderr, "%s\n", posted.refusedLine.c_str());
  } else if (!isOk(reply) && !posted.refusalIsQuiet) {
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    std::fprintf(stderr, "wifi-client: wpa_supplicant on %s refused %s (it answered \"%s\")\n",
                 name_.c_str(), posted.step.c_str(), printable(reply.substr(0, 40)).c_str());
  }
  return true;
}

Answer ControlChannel::exchange(std::string_view command, std::string* reply, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // What was left for a supplicant restarted since is not for its successor.
  if (!pinned_ && (owner_.owes() || !posted_.empty()) && served() == Served::kRestarted) {
    reopen();
  }
  owner_.sendOwed();
  settle();
  Answer answer = control_->request(command, reply, timeoutMs);
  // An operation that has heard from this supplicant goes on with it alone:
  // the connection reaches no other.
  if (answer == Answer::kGone && !pinned_ && reopen()) {
    answer = control_->request(command, reply, millisecondsUntil(deadline));
  }
  gone_ = answer == Answer::kGone;
  if (answer == Answer::kReplied && inOperation_) pinned_ = true;
  return answer;
}

bool ControlChannel::reopen() {
  // A supplicant restarted (an upgrade, systemctl restart) serves the same
  // path again; one without a successor leaves nothing to connect to. What
  // was posted to the old one is answered by nobody.
  int error = 0;
  auto fresh = CtrlConnection::open(socketPath_, &error);
  if (fresh == nullptr) return false;
  control_ = std::move(fresh);
  socketFile_ = fileOf(socketPath_);
  unconfirmed(posted_);
  posted_.clear();
  owner_.forgetSupplicant();
  return true;
}

ResultCode ControlChannel::report(Answer answer, std::string_view step) {
  if (quiet_) return answer == Answer::kReplied ? kSuccess : kErrorGenFailure;
  switch (answer) {
    case Answer::kReplied:
      return kSuccess;
    case Answer::kGone:
    case Answer::kSilent:
      // A request sent as the supplicant died is lost with it, unanswered:
      // a successor at its socket says why.
      if ((pinned_ || answer == Answer::kSilent) && served() == Served::kRestarted) {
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

ResultCode ControlChannel::ask(std::string_view command, std::string_view step, std::string* reply,
                               int timeoutMs) {
  return report(exchange(command, reply, timeoutMs), step);
}

ResultCode ControlChannel::order(std::string_view command, std::string_view step, int timeoutMs) {
  std::string reply;
  if (ResultCode result = ask(command, step, &reply, timeoutMs); result != kSuccess) return result;
  if (isOk(reply)) return kSuccess;
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  std::fprintf(stderr, "wifi-client: wpa_supplicant on %s refused %.*s (it answered \"%s\")\n",
               name_.c_str(), static_cast<int>(step.size()), step.data(),
               printable(reply.substr(0, 40)).c_str());
  return kErrorGenFailure;
}

ResultCode ControlChannel::unreadable(std::string_view step) {
  std::fprintf(stderr, "wifi-client: wpa_supplicant on %s gave an unreadable answer to %.*s\n",
               name_.c_str(), static_cast<int>(step.size()), step.data());
  return kErrorGenFailure;
}

ResultCode ControlChannel::askAll(const std::vector<std::string>& commands, std::string_view step,
                                  std::vector<std::string>* replies) {
  replies->clear();
  owner_.sendOwed();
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
  if (inOperation_ && !commands.empty()) pinned_ = true;
  return kSuccess;
}

}  // namespace wlan::wpa
