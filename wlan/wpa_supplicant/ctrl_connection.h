// SPDX-License-Identifier: MIT
// One connection to a wpa_supplicant control socket, over Debian's
// libwpa_client (wpa_ctrl.h). A request connection carries commands and
// their replies; an attached one (a monitor) receives the supplicant's
// events, which a caller waits for with poll on descriptor().
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct wpa_ctrl;

namespace wlan::wpa {

enum class Answer {
  kReplied,  // *reply holds the supplicant's answer
  kGone,     // the socket refused the request: nobody serves it any more
  kSilent,   // no answer within the request's bound
};

class CtrlConnection {
 public:
  // Null on failure, with *error the errno of the failed open.
  static std::unique_ptr<CtrlConnection> open(const std::string& socketPath, int* error);
  ~CtrlConnection();
  CtrlConnection(const CtrlConnection&) = delete;
  CtrlConnection& operator=(const CtrlConnection&) = delete;

  // Sends `command` and waits at most `timeoutMs` for its reply (the
  // library's own request waits a fixed 10 s, so this one sends and
  // receives on the socket itself). A late reply to an earlier request is
  // dropped before sending. The caller owns (and wipes) any secret in
  // `command`; nothing here copies or prints it.
  Answer request(std::string_view command, std::string* reply, int timeoutMs);
  // The two halves of a request, for a caller that has other things to do
  // while the supplicant works on it: post() sends (kReplied: sent), and
  // collect() waits at most `timeoutMs` for the next reply.
  Answer post(std::string_view command);
  Answer collect(std::string* reply, int timeoutMs);
  // Drops the replies that came after their requests gave up, which would
  // pass for the next request's.
  void dropStale();

  // Makes this connection a monitor; true when the supplicant said OK
  // within `timeoutMs`. A monitor detaches when it is closed.
  bool attach(int timeoutMs);
  int descriptor() const;
  // Reads the next waiting event into `buffer` (at most `size` bytes, as
  // *length) without waiting: 1 read, 0 none waiting, -1 the socket failed.
  int next(char* buffer, std::size_t size, std::size_t* length);

 private:
  explicit CtrlConnection(wpa_ctrl* ctrl) : ctrl_(ctrl) {}
  wpa_ctrl* ctrl_;
  bool attached_ = false;
};

}  // namespace wlan::wpa
