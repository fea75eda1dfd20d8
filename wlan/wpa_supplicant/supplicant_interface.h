// One interface the supplicant manages, reached through its control socket:
// requests whose failures are explained on standard error, the configured
// networks, the latest scan, and bounded waits for events.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wlan/text.h"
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
  ~SupplicantInterface();  // sends what was postLater()'d, then settle()s
  SupplicantInterface(const SupplicantInterface&) = delete;
  SupplicantInterface& operator=(const SupplicantInterface&) = delete;

  const std::string& name() const { return name_; }
  const Guid& guid() const { return guid_; }

  // The network the profile store made last, so that joining it right
  // after needs no search (while LIST_NETWORKS still shows its id).
  struct MadeNetwork {
    std::string profileName;
    int id = -1;
    std::string ssid;
    std::string proto;  // as set: WPA or RSN
  };
  std::optional<MadeNetwork> made;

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
  // ask(), and anything but OK is a failure explained on standard error.
  ResultCode order(std::string_view command, std::string_view step, int timeoutMs = kRequestMs);
  // Sends `command` without waiting for its reply, for what must not hold
  // up the caller. The reply is read before the next request or when the
  // interface closes (settle()); then anything but OK is explained as
  // order() explains it, unless `refusalIsQuiet`. False, after one line on
  // standard error, when it could not be sent.
  bool post(std::string_view command, std::string_view step, bool refusalIsQuiet = false);
  // post() at the next request or when the interface closes, for work the
  // supplicant had better not do while the caller reports (SAVE_CONFIG
  // writes the whole configuration).
  void postLater(std::string command, std::string step, bool refusalIsQuiet = false);
  // Reads the replies to posted requests, all within one request's bound.
  void settle();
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
  // `all`, also every configured network.
  ResultCode networksNamed(const std::string& profileName, std::vector<int>* ids,
                           std::vector<ConfiguredNetwork>* all = nullptr);
  // Every access point in the supplicant's scan results.
  ResultCode scanResults(std::vector<BssRecord>* records);

  // A connection attached for events, opened before the request whose
  // outcome it is to see, so that no event is missed.
  ResultCode openMonitor(std::unique_ptr<CtrlConnection>* monitor);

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
  // Reads the oldest posted request's reply; false when none came (then
  // explained) or none will come (a supplicant gone or restarted since).
  bool settleOne(const Deadline& deadline);

  std::string name_;
  std::string socketPath_;
  Guid guid_;
  std::unique_ptr<CtrlConnection> control_;
  bool gone_ = false;
  unsigned long socketFile_ = 0;  // the inode of the socket file connected to
  struct Posted {
    std::string step;
    bool refusalIsQuiet;
  };
  std::vector<Posted> posted_;  // oldest first
  struct Later {
    std::string command;
    Posted posted;
  };
  std::vector<Later> later_;
  void sendLater();
};

}  // namespace wlan::wpa
