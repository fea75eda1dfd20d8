// SPDX-License-Identifier: MIT
#include "tests/support/fake_supplicant.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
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

bool FakeSupplicant::awaitCommand(const std::string& command, int timeoutMs, long times) {
  std::unique_lock<std::mutex> lock(mutex_);
  return received_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return std::count(commands_.begin(), commands_.end(), command) >= times;
  });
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
      received_.notify_all();
    }
    FakeReply answer;
    if (command == "ATTACH" || command == "DETACH") {
      answer.reply = "OK\n";
      if (command == "ATTACH") monitors_.push_back(from);
      std::erase_if(monitors_, [&](const sockaddr_un& monitor) {
        return command == "DETACH" && std::strcmp(monitor.sun_path, from.sun_path) == 0;
      });
    } else {
      answer = script_(command);
    }
    if (!answer.silent) {
      // As the supplicant does: a reply that cannot be sent (replies the
      // client has not read fill the send buffer) makes it close its socket
      // and bind a new one, and whatever was queued in the old one is lost.
      if (::sendto(socket_, answer.reply.data(), answer.reply.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&from), fromLength) < 0 &&
          (errno == EAGAIN || errno == ENOBUFS)) {
        ::close(socket_);
        ::unlink(path_.c_str());
        socket_ = boundSocket(path_);
        ++reopenings_;
        if (socket_ < 0) return;
        continue;
      }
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

FakeReply listNetworks(const std::vector<std::string>& lines, const std::string& command,
                       std::size_t replyBytes) {
  long long last = -1;
  if (command.rfind("LIST_NETWORKS LAST_ID=", 0) == 0) {
    last = std::stoll(command.substr(22));
  } else if (command != "LIST_NETWORKS") {
    return {"UNKNOWN COMMAND\n"};
  }
  std::string reply = "network id / ssid / bssid / flags\n";
  for (const std::string& line : lines) {
    if (std::stoll(line) <= last) continue;
    reply += line + "\n";
  }
  if (reply.size() >= replyBytes) {
    reply.resize(replyBytes - 1);
    reply.resize(reply.find_last_of("\t\n"));
  }
  return {reply};
}

namespace {

// The supplicant's printf_encode.
std::string escaped(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += static_cast<char>(byte);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      text += hex;
    }
  }
  return text;
}

std::string hexOf(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text;
}

std::string entryText(const FakeBss& entry, unsigned long mask) {
  std::string text;
  if (mask & 0x1) text += "id=" + std::to_string(entry.id) + "\n";
  if (mask & 0x2) text += "bssid=" + entry.bssid + "\n";
  if (mask & 0x10) text += "capabilities=" + entry.capabilities + "\n";
  if (mask & 0x80) text += "level=" + std::to_string(entry.level) + "\n";
  if ((mask & 0x200) && entry.age >= 0) text += "age=" + std::to_string(entry.age) + "\n";
  if (mask & 0x400) {
    std::string elements = std::string(1, '\0') + static_cast<char>(entry.ssid.size()) + entry.ssid;
    for (std::size_t left = entry.extraElementBytes; left >= 3;) {
      std::size_t length = std::min<std::size_t>(left - 2, 255);
      elements += std::string(1, '\xdd') + static_cast<char>(length) + std::string(length, 'v');
      left -= length + 2;
    }
    text += "ie=" + hexOf(elements) + "\n";
  }
  if (mask & 0x800) text += "flags=" + entry.flags + "\n";
  if (mask & 0x1000) text += "ssid=" + escaped(entry.ssid) + "\n";
  if (mask & 0x20000) text += "====\n";
  return text;
}

}  // namespace

FakeReply bss(const std::vector<FakeBss>& table, const std::string& command,
              std::size_t replyBytes) {
  unsigned long mask = 0xFFFDFFFF;
  if (std::size_t at = command.find("MASK="); at != std::string::npos) {
    mask = std::stoul(command.substr(at + 5), nullptr, 16);
  }
  std::size_t first = table.size();
  bool range = false;
  auto atId = [&](int id) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].id == id) return i;
    }
    return table.size();
  };
  if (command.rfind("BSS FIRST", 0) == 0) {
    first = 0;
  } else if (command.rfind("BSS NEXT-", 0) == 0) {
    std::size_t at = atId(std::stoi(command.substr(9)));
    first = at < table.size() ? at + 1 : at;
  } else if (command.rfind("BSS ID-", 0) == 0) {
    first = atId(std::stoi(command.substr(7)));
  } else if (command.rfind("BSS RANGE=", 0) == 0) {
    range = true;
    int from = std::stoi(command.substr(10));
    for (first = 0; first < table.size() && table[first].id < from; ++first) {
    }
  } else {
    return {"UNKNOWN COMMAND\n"};
  }
  std::string reply;
  for (std::size_t i = first; i < table.size(); ++i) {
    std::string text = entryText(table[i], mask);
    if (reply.size() + text.size() >= replyBytes) break;
    reply += text;
    if (i + 1 == table.size() && (mask & 0x20000)) reply.replace(reply.size() - 5, 5, "####\n");
    if (!range) break;
  }
  return {reply};
}

FakeSupplicant::Script answeringOnlyPing(std::string answer) {
  return [answer](const std::string& command) {
    return FakeReply{command == "PING" ? "PONG\n" : answer, {}, false};
  };
}

}  // namespace testing_support
