// SPDX-License-Identifier: MIT
#include "wlan/iwd/provisioning_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "wlan/iwd/network_path.h"
#include "wlan/profile.h"
#include "wlan/shared/temporary_file.h"

namespace wlan::iwd {

namespace {

// No suffix iwd knows, so it leaves the file alone until it is renamed.
constexpr std::string_view kTemporaryPrefix = ".wifi-client-";

bool plainName(std::string_view ssid) {
  for (unsigned char c : ssid) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == ' ' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return !ssid.empty();
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

std::string provisioningFileName(std::string_view ssid) {
  if (plainName(ssid)) return std::string(ssid) + ".psk";
  return "=" + ssidHex(ssid) + ".psk";
}

int writeProvisioningFile(const std::string& dir, std::string_view ssid, std::string_view key,
                          bool hidden) {
  int dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno;
  std::string temporary;
  int fd = createTemporaryFile(dirFd, kTemporaryPrefix, &temporary);
  if (fd < 0) {
    int error = errno;
    ::close(dirFd);
    return error;
  }

  constexpr std::string_view kHead = "[Security]\nPreSharedKey=";
  constexpr std::string_view kTail = "\n\n[Settings]\nAutoConnect=false\n";
  constexpr std::string_view kHidden = "Hidden=true\n";
  std::string content;
  // One buffer for all of it, so that no stray copy of the key is left.
  content.reserve(kHead.size() + key.size() + kTail.size() + kHidden.size());
  content.append(kHead).append(key).append(kTail);
  if (hidden) content.append(kHidden);
  int error = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
  if (error == 0) error = writeAll(fd, content);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  wipe(content);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    std::string target = provisioningFileName(ssid);
    if (::renameat(dirFd, temporary.c_str(), dirFd, target.c_str()) != 0) error = errno;
  }
  if (error != 0) ::unlinkat(dirFd, temporary.c_str(), 0);
  ::close(dirFd);
  if (error != 0) return error;
  // The rename itself lasts only once the directory is on disk too.
  syncDirectory(dir);
  return 0;
}

void removeLeftOverWrites(const std::string& dir) {
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;  // not this user's to clean
  removeLeftOverTemporaryFiles(dirFd, kTemporaryPrefix);
  ::close(dirFd);
}

}  // namespace wlan::iwd
