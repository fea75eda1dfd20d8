// SPDX-License-Identifier: MIT
// The control socket of one interface: requests and their replies, requests
// posted whose replies are read later, and the one reconnection to a
// supplicant restarted since. Failures are explained on standard error in
// one line each, naming the request's step, never its text (it may carry a
// key). A request never reaches a supplicant it was not meant for: what
// was posted or left for one is checked against the socket's file
// (supplicant_identity.h) before another request goes out.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wlan/wlanapi.h"
#include "wlan/wpa_supplicant/ctrl_connection.h"
#include "wlan/wpa_supplicant/save_bar.h"
#include "wlan/wpa_supplicant/supplicant_identity.h"

namespace wlan::wpa {

// The bound of a request outside a wait, as libwpa_client's own.
inline constexpr int kRequestMs = 10000;

// The end of a bounded wait (a scan's, a join's), which also bounds the
// requests made on the way to it.
class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  // Milliseconds left, 0 once it has passed.
  int left() const;
  // A request's bound: the time left, at most kRequestMs, at least 1 ms.
  int request() const { return std::clamp(left(), 1, kRequestMs); }

 private:
  std::chrono::steady_clock::time_point end_;
};

class ControlChannel {
 public:
  // What the rest of the interface keeps for the supplicant connected to:
  // sent before any request (so that it reaches the supplicant it was meant
  // for), forgotten when the channel reaches another.
  class Owner {
   public:
    // Whether work is left for later (queued, not posted yet).
    virtual bool owes() const = 0;
    // Posts it, all but the save.
    virtual void sendOwed() = 0;
    // The connection now reaches a successor (posted replies are dropped here).
    virtual void forgetSupplicant() = 0;
    // The reply to the read-ahead request number `index` (Posted::ahead).
    virtual void aheadReply(std::size_t index, std::string reply) = 0;

   protected:
    ~Owner() = default;
  };

  // A request posted, its reply still to be read.
  struct Posted {
    std::string step;
    bool refusalIsQuiet;
    std::string refusedLine;  // instead of the usual one
    bool needed = false;      // a refusal bars the save
    int ahead = -1;           // read ahead: the reply is Owner::aheadReply's
  };

  ControlChannel(const std::string& name, std::string socketPath,
                 std::unique_ptr<CtrlConnection> control, SaveBar& bar, Owner& owner);

  const std::string& socketPath() const { return socketPath_; }
  const std::string& name() const { return name_; }
  // Who serves the socket now, against the file connected to.
  Served served() const { return servedAt(socketPath_, socketFile_); }

  // SupplicantInterface's requests (see there).
  ResultCode ask(std::string_view command, std::string_view step, std::string* reply,
                 int timeoutMs = kRequestMs);
  Answer request(std::string_view command, std::string* reply, int timeoutMs = kRequestMs) {
    return exchange(command, reply, timeoutMs);
  }
  ResultCode askAll(const std::vector<std::string>& commands, std::string_view step,
                    std::vector<std::string>* replies);
  ResultCode order(std::string_view command, std::string_view step, int timeoutMs = kRequestMs);
  bool post(std::string_view command, std::string_view step, bool refusalIsQuiet = false);
  void settle();
  static std::size_t window();
  ResultCode unreadable(std::string_view step);
  // The one line on standard error for an answer other than kReplied.
  ResultCode report(Answer answer, std::string_view step);

  // Whether the last request found someone serving the socket.
  bool answering() const { return !gone_; }
  void setAnswering(bool answering) { gone_ = !answering; }
  // No line on standard error for a failed request (between operations).
  bool quiet() const { return quiet_; }
  void setQuiet(bool quiet) { quiet_ = quiet; }

  // An operation that has heard from the supplicant, or holds something of
  // its (a network id), never reconnects: a successor would get requests
  // meant for the one before. beginOperation() unpins.
  void beginOperation();
  void endOperation() { inOperation_ = false; }
  void pin() { pinned_ = true; }

  // The posted requests, for the reading ahead, which posts on the
  // connection itself.
  CtrlConnection& connection() { return *control_; }
  const std::vector<Posted>& posted() const { return posted_; }
  void addPosted(Posted posted) { posted_.push_back(std::move(posted)); }
  Posted& lastPosted() { return posted_.back(); }
  // Reads the oldest posted request's reply; false when none came (then
  // explained) or none will come (a supplicant gone or restarted since).
  bool settleOne(const Deadline& deadline);
  // Requests of the tidying after a join (anything posted but a save, or
  // a read ahead) whose outcome is unknown: they bar the save.
  void unconfirmed(const std::vector<Posted>& lost);

 private:
  // The request itself, with the one reopening; no line on standard error.
  Answer exchange(std::string_view command, std::string* reply, int timeoutMs);
  // A new connection to the socket's path; false when nobody serves it.
  bool reopen();

  const std::string& name_;
  std::string socketPath_;
  std::unique_ptr<CtrlConnection> control_;
  SaveBar& bar_;
  Owner& owner_;
  unsigned long socketFile_ = 0;  // which socket file was connected to (fileOf)
  bool gone_ = false;
  bool quiet_ = false;
  bool inOperation_ = false;
  bool pinned_ = false;
  std::vector<Posted> posted_;  // oldest first
};

}  // namespace wlan::wpa
