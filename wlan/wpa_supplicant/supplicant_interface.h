// SPDX-License-Identifier: MIT
// One interface the supplicant manages, reached through its control socket:
// requests whose failures are explained on standard error, the configured
// networks, the latest scan, and bounded waits for events.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wlan/shared/text.h"
#include "wlan/wlanapi.h"
#include "wlan/wpa_supplicant/bss_reply.h"
#include "wlan/wpa_supplicant/ctrl_connection.h"
#include "wlan/wpa_supplicant/event.h"
#include "wlan/wpa_supplicant/reply_text.h"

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

class SupplicantInterface {
 public:
  SupplicantInterface(std::string name, std::string socketPath,
                      std::unique_ptr<CtrlConnection> control);
  ~SupplicantInterface();  // sends what was left for later, then settle()s; detaches the monitor
  SupplicantInterface(const SupplicantInterface&) = delete;
  SupplicantInterface& operator=(const SupplicantInterface&) = delete;

  const std::string& name() const { return name_; }
  const Guid& guid() const { return guid_; }

  // While the configuration differs from what it was before an operation
  // changed it (SELECT_NETWORK disabled the others, a store is half done),
  // a signal that ends the session is caught (see interruption.h): the
  // service gives the configuration back, saves nothing, and the program
  // ends as the signal ends it. guard() begins it; letGo() ends it, or,
  // after a signal, gives back what was left for later and ends the
  // program; letGoOnceSent() ends it once what was left for later (the
  // giving back after a join) has been sent.
  void guard();
  void letGo();
  void letGoOnceSent();
  // Whether a signal came while guarded.
  bool interrupted() const;
  // Whether the session's saves are barred (barSave()).
  bool saveBarred() const { return saveBarred_; }

  // The network the profile store made last, so that joining it right
  // after needs no search and no second look at the list.
  struct MadeNetwork {
    std::string profileName;
    int id = -1;
    std::string ssid;
    std::string proto;  // as set: WPA or RSN
    bool scanSsid = false;
    // Every configured network once it was made, as the store left them.
    std::vector<ConfiguredNetwork> networks;
  };
  std::optional<MadeNetwork> made;
  // The network made for `profileName`, if the supplicant that made it is
  // still the one connected to. *lost: it was made, by a supplicant since
  // restarted, whose successor never had it unless it was saved.
  std::optional<MadeNetwork> takeMade(const std::string& profileName, bool* lost);

  // Sends `command` and waits at most `timeoutMs` for the reply. A socket
  // that refuses it may belong to a supplicant restarted since: the
  // connection is opened again, once, and the request sent again (it never
  // reached anyone). When the supplicant is gone or silent it writes one
  // line on standard error and returns kErrorGenFailure. `step` names the
  // request in that line; the command text itself is never printed, since
  // it may carry a key.
  ResultCode ask(std::string_view command, std::string_view step, std::string* reply,
                 int timeoutMs = kRequestMs);
  // The request alone: no line on standard error whatever comes of it.
  Answer request(std::string_view command, std::string* reply, int timeoutMs = kRequestMs) {
    return exchange(command, reply, timeoutMs);
  }
  // ask() for each of `commands`, without waiting for each answer before
  // sending the next: *replies in their order. Never reconnects, since
  // the commands belong to the supplicant that was asked before.
  ResultCode askAll(const std::vector<std::string>& commands, std::string_view step,
                    std::vector<std::string>* replies);
  // ask(), and anything but OK is a failure explained on standard error.
  ResultCode order(std::string_view command, std::string_view step, int timeoutMs = kRequestMs);
  // Sends `command` without waiting for its reply, for what must not hold
  // up the caller. The reply is read before the next request or when the
  // interface closes (settle()); then anything but OK is explained as
  // order() explains it, unless `refusalIsQuiet`. False, after one line on
  // standard error, when it could not be sent.
  bool post(std::string_view command, std::string_view step, bool refusalIsQuiet = false);
  // post() once the operation under way has returned (from the thread that
  // runs between operations), at the next request, or when the interface
  // closes, whichever comes first: for what must not hold up the caller's
  // report.
  // With `needed`, a refusal means no save in this session either (see
  // barSave()).
  void postLater(std::string command, std::string step, bool refusalIsQuiet = false,
                 bool needed = false);
  // SAVE_CONFIG, once for all the changes made until then: after the
  // interface has been idle for kSaveDelayMs (so that storing a profile and
  // joining it, operations that follow each other at once, save once), or
  // when it closes, after anything left for later. A refusal gets
  // `refusedLine` (empty: none) when its reply is read.
  void saveLater(std::string refusedLine = {});
  // Posts now all that was left for later, the save too.
  void sendAllLater() { sendLater(true); }
  // No save after all: the configuration is not in a state to be saved.
  void dropSave();
  // No save in this session: what it would write is not as it should be
  // (the networks a join disabled are not all given back). Each save then
  // dropped gets one line.
  void barSave() { saveBarred_ = true; }
  // Whether a save is left for later; dropLater() forgets the rest.
  bool saveWaiting() const;
  void dropLater();
  // Reads the replies to posted requests, all within one request's bound.
  void settle();
  // How many requests may wait for their replies at once. Replies the
  // client has not read fill the supplicant's send buffer, and a reply it
  // cannot send makes it close and reopen its socket, losing every request
  // queued there; more than the supplicant's own queue holds gain nothing.
  static std::size_t window();
  // One line on standard error: the supplicant's answer to `step` made no
  // sense. Returns kErrorGenFailure.
  ResultCode unreadable(std::string_view step);
  // False once a request found nobody serving the socket, not even a
  // restarted supplicant: then there is nobody to tidy up after.
  bool answering() const { return !gone_; }

  // Every configured network, in id order: the list in as many replies as
  // it takes (the supplicant cuts each at 4 KB without saying so).
  ResultCode networks(std::vector<ConfiguredNetwork>* list);
  // The ids of the configured networks whose id_str is `profileName`; with
  // `all`, also every configured network. What was read ahead (readNamesAhead())
  // serves for the networks still listed as they were then, unless it
  // names the profile, which is asked again; the rest are asked now.
  ResultCode networksNamed(const std::string& profileName, std::vector<int>* ids,
                           std::vector<ConfiguredNetwork>* all = nullptr);
  // The id_str of every configured network, read by the thread that runs
  // between operations once the operation under way has returned, for the
  // next networksNamed(), when it is the interface's first (the start-up's
  // network list): the search for an older profile then happens while a
  // person chooses a network and types, off the join's path. A search is
  // one request per network, and at a thousand networks takes longer than
  // the rest of a join. An operation that begins meanwhile stops the
  // reading and finishes it itself.
  void readNamesAhead() { namesWanted_ = true; }
  // Every access point in the supplicant's scan results. With `mayReuse`,
  // the ones read last when the monitor has heard no event since (the
  // supplicant's table is unchanged, then); attaches the monitor first.
  ResultCode scanResults(std::vector<BssRecord>* records, bool mayReuse = false);

  // The interface's one monitor, attached at first need and kept until it
  // closes, ready for a wait: events from before are read and dropped (so
  // it must come before the request whose outcome it is to see), and one
  // that may have missed events, or whose supplicant was restarted, is
  // attached anew. Null after one line on standard error.
  CtrlConnection* monitor();

  // An operation of the service on this interface, from construction to
  // destruction. Between operations a thread of the interface reads the
  // monitor, so that events never pile up in it (the supplicant drops a
  // monitor that does not read, and reopens its socket), and sends what
  // was left for later. The thread runs at idle priority, so that it never
  // takes the processor from the caller reporting an outcome.
  class Operation {
   public:
    explicit Operation(SupplicantInterface& interface);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    SupplicantInterface& interface_;
  };

  // What an event means for a wait: a result ends it, nullopt waits on.
  using Decision = std::function<std::optional<ResultCode>(const Event&)>;
  // Waits on the monitor's descriptor until `decide` gives a result or
  // `deadline` has passed (kErrorTimeout). The supplicant's death cannot be
  // seen on a datagram socket, so every second without an event the
  // socket's path is looked at, without asking the supplicant anything: a
  // path gone or nobody bound to it (a killed supplicant leaves its file)
  // ends the wait with kErrorGenFailure, and so does a supplicant restarted
  // meanwhile (another file there), whose events go elsewhere.
  ResultCode waitFor(CtrlConnection& monitor, const Deadline& deadline, const Decision& decide);

 private:
  // The request itself, with the one reopening; no line on standard error.
  Answer exchange(std::string_view command, std::string* reply, int timeoutMs);
  ResultCode report(Answer answer, std::string_view step);
  // A new connection to the socket's path; false when nobody serves it.
  bool reopen();
  // The supplicant connected to is gone or another: what the client knew
  // of its networks, and what was left to send it, go with it.
  void forgetSupplicant();

  [[noreturn]] void endInterrupted();
  bool guarding_ = false;
  bool letGoWhenSent_ = false;
  // An operation that has heard from the supplicant, or holds something
  // of its (a network id), never reconnects: a successor would get
  // requests meant for the one before.
  bool pinned_ = false;

  // Reads the oldest posted request's reply; false when none came (then
  // explained) or none will come (a supplicant gone or restarted since).
  bool settleOne(const Deadline& deadline);

  std::string name_;
  std::string socketPath_;
  Guid guid_;
  std::unique_ptr<CtrlConnection> control_;
  bool gone_ = false;
  unsigned long socketFile_ = 0;  // which socket file was connected to (fileOf)
  struct Posted {
    std::string step;
    bool refusalIsQuiet;
    std::string refusedLine;  // instead of the usual one
    bool needed = false;      // a refusal bars the save
    int ahead = -1;           // read ahead: the reply is ahead_'s, for this network
  };
  std::vector<Posted> posted_;  // oldest first
  // Requests of the tidying after a join (anything posted but a save)
  // whose outcome is unknown: then no save follows in this session, so
  // that networks a join disabled are never saved disabled. The line that
  // says so waits for an operation when the loss was found between them.
  void unconfirmed(const std::vector<Posted>& lost);
  void tellUnsaved();
  bool saveBarred_ = false;
  bool unsavedUntold_ = false;
  std::string lostProfile_;  // made by a supplicant since gone
  struct Later {
    std::string command;
    Posted posted;
  };
  std::vector<Later> later_;
  // Posts what was left for later, stopping at a save unless `withSave`.
  // Between operations (`idle`) only to the supplicant connected to, and a
  // request that cannot be sent leaves it and the rest, unsaid, for the
  // next operation, which finds out what became of the supplicant.
  void sendLater(bool withSave, bool idle = false);
  bool quiet_ = false;  // no line on standard error for a failed request

  // The monitor, and whether it heard anything since the scan results were
  // last read (they are then as the supplicant has them).
  std::unique_ptr<CtrlConnection> monitor_;
  unsigned long monitorFile_ = 0;
  bool heard_ = true;
  bool monitorBroken_ = false;
  std::vector<BssRecord> known_;
  bool knownValid_ = false;
  bool attachMonitor(bool quiet);
  // Reads and drops the events waiting; false when the monitor failed.
  bool drainMonitor();

  // The id_strs read ahead, of the supplicant connected to when they were.
  struct NamesAhead {
    std::vector<ConfiguredNetwork> networks;          // as listed then
    std::vector<std::optional<std::string>> replies;  // to GET_NETWORK <id> id_str
    std::size_t posted = 0;
  };
  std::optional<NamesAhead> ahead_;
  bool namesWanted_ = false;
  // The configured networks, in as many replies as it takes; `between`:
  // for the thread between operations, to the supplicant connected to and
  // without a line on standard error.
  ResultCode listNetworks(std::vector<ConfiguredNetwork>* list, bool between);
  void readAhead();
  // Between operations: waits until a reply is there, reading the monitor
  // meanwhile, so that its events never pile up while the thread reads ahead.
  bool awaitReply(const Deadline& deadline);

  // Between operations.
  std::mutex mutex_;
  // An operation, or the close, waits for the thread: it stops reading ahead.
  std::atomic<bool> wanted_{false};
  std::condition_variable changed_;
  std::thread idle_;
  int wake_[2] = {-1, -1};  // a pipe that ends the idle thread's poll
  bool busy_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point idleSince_;
  void begin();
  void end();
  void runIdle();
  void stopIdle();
};

// How long the interface is idle before a save left for later is sent.
inline constexpr int kSaveDelayMs = 1000;

}  // namespace wlan::wpa
