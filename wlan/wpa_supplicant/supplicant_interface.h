// SPDX-License-Identifier: MIT
// One interface the supplicant manages, reached through its control socket:
// what the operations (join.cpp, profile_store.cpp, the service) use, held
// together from pieces that each do one job:
//   control_channel.h      requests, replies, the reconnection
//   later_queue.h          work left for later, the save's timing
//   save_bar.h             whether this session may still save
//   configured_networks.h  the network list, the id_strs read ahead
//   latest_scan.h          the scan results
//   event_monitor.h        the monitor's events, bounded waits
//   signal_guard.h         the signals held while the configuration differs
// and the thread between operations (between_operations.cpp).
//
// Locking: one lock, mutex_ here, covers every piece's state. The thread
// between operations works only while holding it and while no operation
// runs (busy_); an operation takes it to begin and to end. The pieces take
// no lock of their own, so there is no order to keep among locks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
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
#include "wlan/wpa_supplicant/configured_networks.h"
#include "wlan/wpa_supplicant/control_channel.h"
#include "wlan/wpa_supplicant/ctrl_connection.h"
#include "wlan/wpa_supplicant/event.h"
#include "wlan/wpa_supplicant/event_monitor.h"
#include "wlan/wpa_supplicant/later_queue.h"
#include "wlan/wpa_supplicant/latest_scan.h"
#include "wlan/wpa_supplicant/reply_text.h"
#include "wlan/wpa_supplicant/save_bar.h"
#include "wlan/wpa_supplicant/signal_guard.h"

namespace wlan::wpa {

class SupplicantInterface final : private ControlChannel::Owner {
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
  bool interrupted() const { return guard_.interrupted(); }
  // Whether the session's saves are barred (barSave()).
  bool saveBarred() const { return bar_.barred(); }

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
                 int timeoutMs = kRequestMs) {
    return channel_.ask(command, step, reply, timeoutMs);
  }
  // The request alone: no line on standard error whatever comes of it.
  Answer request(std::string_view command, std::string* reply, int timeoutMs = kRequestMs) {
    return channel_.request(command, reply, timeoutMs);
  }
  // ask() for each of `commands`, without waiting for each answer before
  // sending the next: *replies in their order. Never reconnects, since
  // the commands belong to the supplicant that was asked before.
  ResultCode askAll(const std::vector<std::string>& commands, std::string_view step,
                    std::vector<std::string>* replies) {
    return channel_.askAll(commands, step, replies);
  }
  // ask(), and anything but OK is a failure explained on standard error.
  ResultCode order(std::string_view command, std::string_view step, int timeoutMs = kRequestMs) {
    return channel_.order(command, step, timeoutMs);
  }
  // Sends `command` without waiting for its reply, for what must not hold
  // up the caller. The reply is read before the next request or when the
  // interface closes (settle()); then anything but OK is explained as
  // order() explains it, unless `refusalIsQuiet`. False, after one line on
  // standard error, when it could not be sent.
  bool post(std::string_view command, std::string_view step, bool refusalIsQuiet = false) {
    return channel_.post(command, step, refusalIsQuiet);
  }
  // post() once the operation under way has returned and the interface
  // has been idle for kTidyDelayMs (from the thread that runs between
  // operations), at the next request, or when the interface closes,
  // whichever comes first: for what must not hold up the caller's report.
  // With `needed`, a refusal means no save in this session either (see
  // barSave()).
  void postLater(std::string command, std::string step, bool refusalIsQuiet = false,
                 bool needed = false) {
    later_.postLater(std::move(command), std::move(step), refusalIsQuiet, needed);
  }
  // SAVE_CONFIG, once for all the changes made until then: after the
  // interface has been idle for kSaveDelayMs (so that storing a profile and
  // joining it, operations that follow each other at once, save once), or
  // when it closes, after anything left for later. A refusal gets
  // `refusedLine` (empty: none) when its reply is read.
  void saveLater(std::string refusedLine = {}) { later_.saveLater(std::move(refusedLine)); }
  // Posts now all that was left for later, the save too.
  void sendAllLater() { sendLater(true); }
  // No save after all: the configuration is not in a state to be saved.
  void dropSave() { later_.dropSave(); }
  // No save in this session: what it would write is not as it should be
  // (the networks a join disabled are not all given back). Each save then
  // dropped gets one line.
  void barSave() { bar_.bar(); }
  // Whether a save is left for later; dropLater() forgets the rest.
  bool saveWaiting() const { return later_.saveWaiting(); }
  void dropLater() { later_.dropLater(); }
  // Reads the replies to posted requests, all within one request's bound.
  void settle() { channel_.settle(); }
  // How many requests may wait for their replies at once. Replies the
  // client has not read fill the supplicant's send buffer, and a reply it
  // cannot send makes it close and reopen its socket, losing every request
  // queued there; more than the supplicant's own queue holds gain nothing.
  static std::size_t window() { return ControlChannel::window(); }
  // One line on standard error: the supplicant's answer to `step` made no
  // sense. Returns kErrorGenFailure.
  ResultCode unreadable(std::string_view step) { return channel_.unreadable(step); }
  // False once a request found nobody serving the socket, not even a
  // restarted supplicant: then there is nobody to tidy up after.
  bool answering() const { return channel_.answering(); }

  // Every configured network, in id order: the list in as many replies as
  // it takes (the supplicant cuts each at 4 KB without saying so).
  ResultCode networks(std::vector<ConfiguredNetwork>* list) { return networks_.list(list); }
  // The ids of the configured networks whose id_str is `profileName`; with
  // `all`, also every configured network. What was read ahead (readNamesAhead())
  // serves for the networks still listed as they were then, unless it
  // names the profile, which is asked again; the rest are asked now.
  ResultCode networksNamed(const std::string& profileName, std::vector<int>* ids,
                           std::vector<ConfiguredNetwork>* all = nullptr) {
    return networks_.named(profileName, ids, all);
  }
  // The id_str of every configured network, read by the thread that runs
  // between operations once the operation under way has returned, for the
  // next networksNamed(), when it is the interface's first (the start-up's
  // network list): the search for an older profile then happens while a
  // person chooses a network and types, off the join's path. A search is
  // one request per network, and at a thousand networks takes longer than
  // the rest of a join. An operation that begins meanwhile stops the
  // reading and finishes it itself.
  void readNamesAhead() { networks_.wantAhead(); }
  // Every access point in the supplicant's scan results. With `mayReuse`,
  // the ones read last when the monitor has heard no event since (the
  // supplicant's table is unchanged, then); attaches the monitor first.
  ResultCode scanResults(std::vector<BssRecord>* records, bool mayReuse = false) {
    return scan_.read(records, mayReuse);
  }

  // The interface's one monitor, attached at first need and kept until it
  // closes, ready for a wait: events from before are read and dropped (so
  // it must come before the request whose outcome it is to see), and one
  // that may have missed events, or whose supplicant was restarted, is
  // attached anew. Null after one line on standard error.
  CtrlConnection* monitor() { return monitor_.get(); }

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
  using Decision = EventMonitor::Decision;
  // Waits on the monitor's descriptor until `decide` gives a result or
  // `deadline` has passed (kErrorTimeout). The supplicant's death cannot be
  // seen on a datagram socket, so every second without an event the
  // socket's path is looked at, without asking the supplicant anything: a
  // path gone or nobody bound to it (a killed supplicant leaves its file)
  // ends the wait with kErrorGenFailure, and so does a supplicant restarted
  // meanwhile (another file there), whose events go elsewhere.
  ResultCode waitFor(CtrlConnection& monitor, const Deadline& deadline, const Decision& decide) {
    return monitor_.waitFor(monitor, deadline, decide);
  }

 private:
  // ControlChannel::Owner: what is kept for the supplicant connected to.
  bool owes() const override { return !later_.empty(); }
  void sendOwed() override;
  void forgetSupplicant() override;
  void aheadReply(std::size_t index, std::string reply) override {
    networks_.aheadReply(index, std::move(reply));
  }

  // later_.send(), and the guard let go once the giving back is sent.
  void sendLater(bool withSave, bool idle = false);
  [[noreturn]] void endInterrupted();

  // In this order: each piece is given those before it.
  std::string name_;
  Guid guid_;
  SaveBar bar_;
  SignalGuard guard_;
  ControlChannel channel_;
  LaterQueue later_;
  EventMonitor monitor_;
  LatestScan scan_;
  ConfiguredNetworks networks_;
  std::string lostProfile_;  // made by a supplicant since gone

  // Between operations (between_operations.cpp), under mutex_.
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

}  // namespace wlan::wpa
