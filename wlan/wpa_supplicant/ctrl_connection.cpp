// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/ctrl_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <wpa_ctrl.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

namespace wlan::wpa {

namespace {

// The supplicant answers in at most 4096 bytes; room to spare.
constexpr std::size_t kReplyBytes = 8192;

using Clock = std::chrono::steady_clock;

}  // namespace

std::unique_ptr<CtrlConnection> CtrlConnection::open(const std::string& socketPath, int* error) {
  errno = 0;
  wpa_ctrl* ctrl = wpa_ctrl_open(socketPath.c_str());
  if (ctrl == nullptr) {
    *error = errno != 0 ? errno : ECONNREFUSED;
    return nullptr;
  }
  *error = 0;
  return std::unique_ptr<CtrlConnection>(new CtrlConnection(ctrl));
}

CtrlConnection::~CtrlConnection() {
  // The supplicant would go on sending events to the closed socket until
  // its sends failed often enough; the reply does not matter.
  if (attached_) post("DETACH");
  wpa_ctrl_close(ctrl_);
}

void CtrlConnection::dropStale() {
  char stale[kReplyBytes];
  while (::recv(wpa_ctrl_get_fd(ctrl_), stale, sizeof stale, MSG_DONTWAIT) >= 0) {
  }
}

Answer CtrlConnection::request(std::string_view command, std::string* reply, int timeoutMs) {
  dropStale();
  reply->clear();
  Answer sent = post(command);
  return sent == Answer::kReplied ? collect(reply, timeoutMs) : sent;
}

Answer CtrlConnection::post(std::string_view command) {
  // The socket is connected to the supplicant's: a refusal means nobody
  // is bound there any more.
  if (::send(wpa_ctrl_get_fd(ctrl_), command.data(), command.size(), MSG_DONTWAIT | MSG_NOSIGNAL) <
      0) {
    return errno == EAGAIN || errno == EWOULDBLOCK ? Answer::kSilent : Answer::kGone;
  }
  return Answer::kReplied;
}

Answer CtrlConnection::collect(std::string* reply, int timeoutMs) {
  const int fd = wpa_ctrl_get_fd(ctrl_);
  // Received in place and copied as long as it is: filling a string of
  // this size first costs more than the request under emulation.
  char buffer[kReplyBytes];
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    int count = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    ssize_t length = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      break;
    }
    // An event on a connection that is not attached is no reply.
    if (length > 0 && buffer[0] == '<') continue;
    reply->assign(buffer, static_cast<std::size_t>(length));
    return Answer::kReplied;
  }
  reply->clear();
  return Answer::kSilent;
}

bool CtrlConnection::attach(int timeoutMs) {
  std::string reply;
  attached_ = request("ATTACH", &reply, timeoutMs) == Answer::kReplied && reply == "OK\n";
  return attached_;
}

int CtrlConnection::descriptor() const { return wpa_ctrl_get_fd(ctrl_); }

int CtrlConnection::next(char* buffer, std::size_t size, std::size_t* length) {
  for (;;) {
    ssize_t read = ::recv(wpa_ctrl_get_fd(ctrl_), buffer, size, MSG_DONTWAIT);
    if (read >= 0) {
      *length = static_cast<std::size_t>(read);
      return 1;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

}  // namespace wlan::wpa
