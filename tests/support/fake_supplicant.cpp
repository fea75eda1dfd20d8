#include "tests/support/fake_supplicant.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace testing_support {

namespace {

bool addressOf(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int boundSocket(const std::string& path) {
  sockaddr_un address;
  if (!addressOf(path, &address)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace

bool leaveStaleSocket(const std::string& path) {
  int fd = boundSocket(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

FakeSupplicant::FakeSupplicant(std::string socketPath, Script script)
    : path_(std::move(socketPath)), script_(std::move(script)) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) return;
  socket_ = boundSocket(path_);
  if (socket_ < 0) return;
  ready_ = true;
  thread_ = std::thread([this] { serve(); });
}

FakeSupplicant::~FakeSupplicant() {
  if (thread_.joinable()) {
    char stop = 1;
    (void)!::write(stop_[1], &stop, 1);
    thread_.join();
  }
  if (socket_ >= 0) ::close(socket_);
  if (ready_) ::unlink(path_.c_str());
  for (int fd : stop_) {
    if (fd >= 0) ::close(fd);
  }
}

std::vector<std::string> FakeSupplicant::commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

void FakeSupplicant::serve() {
  for (;;) {
    pollfd ready[2] = {{socket_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) continue;
    if (ready[1].revents != 0) return;
    char buffer[4096];
    sockaddr_un from{};
    socklen_t fromLength = sizeof from;
    ssize_t length = ::recvfrom(socket_, buffer, sizeof buffer, 0,
                                reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (length < 0) continue;
    std::string command(buffer, static_cast<std::size_t>(length));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(command);
    }
    FakeReply answer;
    if (command == "ATTACH" || command == "DETACH") {
      answer.reply = "OK\n";
      if (command == "ATTACH") monitors_.push_back(from);
    } else {
      answer = script_(command);
    }
    if (!answer.silent) {
      ::sendto(socket_, answer.reply.data(), answer.reply.size(), 0,
               reinterpret_cast<sockaddr*>(&from), fromLength);
      for (const std::string& event : answer.events) {
        for (const sockaddr_un& monitor : monitors_) {
          ::sendto(socket_, event.data(), event.size(), 0,
                   reinterpret_cast<const sockaddr*>(&monitor), sizeof monitor);
        }
      }
    }
    if (answer.dieAfter) {
      ::close(socket_);
      socket_ = -1;
      return;
    }
  }
}

FakeSupplicant::Script answeringOnlyPing(std::string answer) {
  return [answer](const std::string& command) {
    return FakeReply{command == "PING" ? "PONG\n" : answer, {}, false};
  };
}

}  // namespace testing_support
