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

CtrlConnection::~CtrlConnection() { wpa_ctrl_close(ctrl_); }

Answer CtrlConnection::request(std::string_view command, std::string* reply, int timeoutMs) {
  const int fd = wpa_ctrl_get_fd(ctrl_);
  reply->assign(kReplyBytes, '\0');
  // A reply that came after its request gave up would pass for this one's.
  while (::recv(fd, reply->data(), reply->size(), MSG_DONTWAIT) >= 0) {
  }
  // The socket is connected to the supplicant's: a refusal means nobody
  // is bound there any more.
  if (::send(fd, command.data(), command.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    reply->clear();
    return errno == EAGAIN || errno == EWOULDBLOCK ? Answer::kSilent : Answer::kGone;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    int count = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    ssize_t length = ::recv(fd, reply->data(), reply->size() - 1, MSG_DONTWAIT);
    if (length < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      break;
    }
    // An event on a connection that is not attached is no reply.
    if (length > 0 && (*reply)[0] == '<') continue;
    reply->resize(static_cast<std::size_t>(length));
    return Answer::kReplied;
  }
  reply->clear();
  return Answer::kSilent;
}

bool CtrlConnection::attach(int timeoutMs) {
  std::string reply;
  return request("ATTACH", &reply, timeoutMs) == Answer::kReplied && reply == "OK\n";
}

int CtrlConnection::descriptor() const { return wpa_ctrl_get_fd(ctrl_); }

int CtrlConnection::pending() { return wpa_ctrl_pending(ctrl_); }

bool CtrlConnection::receive(std::string* message) {
  message->assign(kReplyBytes, '\0');
  std::size_t length = message->size() - 1;
  if (wpa_ctrl_recv(ctrl_, message->data(), &length) != 0) {
    message->clear();
    return false;
  }
  message->resize(length);
  return true;
}

}  // namespace wlan::wpa
