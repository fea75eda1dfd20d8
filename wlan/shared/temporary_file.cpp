// SPDX-License-Identifier: MIT
#include "wlan/shared/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>

namespace wlan {

namespace {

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

bool isNumber(std::string_view text) {
  return !text.empty() && text.size() <= 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isLeftOver(std::string_view prefix, std::string_view fileName) {
  if (!fileName.starts_with(prefix)) return false;
  std::string_view rest = fileName.substr(prefix.size());
  std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view pidText = rest.substr(0, dash);
  if (!isNumber(pidText) || !isNumber(rest.substr(dash + 1))) return false;
  long long pid = 0;
  std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  if (pid == ::getpid()) return true;
  // EPERM: it runs, as another user.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int createTemporaryFile(int directoryFd, std::string_view prefix, std::string* name) {
  static unsigned counter = 0;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    *name = std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    fd = ::openat(directoryFd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

void removeLeftOverTemporaryFiles(int directoryFd, std::string_view prefix) {
  // A descriptor of its own, which the listing closes.
  int fd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = fd < 0 ? nullptr : ::fdopendir(fd);
  if (entries == nullptr) {
    if (fd >= 0) ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (isLeftOver(prefix, entry->d_name)) ::unlinkat(directoryFd, entry->d_name, 0);
  }
  ::closedir(entries);
}

int replaceFile(const std::string& dir, std::string_view prefix, const std::string& target,
                std::string_view content) {
  int dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno;
  std::string temporary;
  int fd = createTemporaryFile(dirFd, prefix, &temporary);
  if (fd < 0) {
    int error = errno;
    ::close(dirFd);
    return error;
  }
  int error = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
  if (error == 0) error = writeAll(fd, content);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dirFd, temporary.c_str(), dirFd, target.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) ::unlinkat(dirFd, temporary.c_str(), 0);
  ::close(dirFd);
  if (error != 0) return error;
  // The rename itself lasts only once the directory is on disk too.
  syncDirectory(dir);
  return 0;
}

void removeLeftOverTemporaryFiles(const std::string& dir, std::string_view prefix) {
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  removeLeftOverTemporaryFiles(dirFd, prefix);
  ::close(dirFd);
}

}  // namespace wlan
