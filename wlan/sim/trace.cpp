// SPDX-License-Identifier: MIT
#include "wlan/sim/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace wlan::sim {

Trace::Trace(Trace&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Trace& Trace::operator=(Trace&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Trace::~Trace() {
  if (fd_ >= 0) ::close(fd_);
}

bool Trace::open(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

void Trace::write(const nlohmann::ordered_json& record) {
  if (fd_ < 0) return;
  // Names from the client may hold any code unit; replace what UTF-8 cannot.
  std::string line = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  line.push_back('\n');
  // One write per line: with O_APPEND the line lands whole even when several
  // sessions share the file. A trace that cannot be written is not the
  // client's failure, so errors are dropped.
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t wrote = ::write(fd_, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

void putSsid(nlohmann::ordered_json& record, std::string_view ssid) {
  bool printable = true;
  for (char c : ssid) printable = printable && c >= 0x20 && c <= 0x7e;
  if (printable) {
    record["ssid"] = std::string(ssid);
    return;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : ssid) {
    auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  record["ssid_hex"] = hex;
}

}  // namespace wlan::sim
