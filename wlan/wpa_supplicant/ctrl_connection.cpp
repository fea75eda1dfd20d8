#include "wlan/wpa_supplicant/ctrl_connection.h"

#include <wpa_ctrl.h>

#include <cerrno>
#include <cstddef>

namespace wlan::wpa {

namespace {

// The supplicant answers in at most 4096 bytes; room to spare.
constexpr std::size_t kReplyBytes = 8192;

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

Answer CtrlConnection::request(std::string_view command, std::string* reply) {
  reply->assign(kReplyBytes, '\0');
  std::size_t length = reply->size() - 1;
  int status =
      wpa_ctrl_request(ctrl_, command.data(), command.size(), reply->data(), &length, nullptr);
  if (status != 0) {
    reply->clear();
    return status == -2 ? Answer::kSilent : Answer::kGone;
  }
  reply->resize(length);
  return Answer::kReplied;
}

bool CtrlConnection::attach() { return wpa_ctrl_attach(ctrl_) == 0; }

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
