// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/supplicant_identity.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace wlan::wpa {

// Its inode, and its change time, since a file system may give a new file
// the inode number of one just removed.
unsigned long fileOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  unsigned long changed = static_cast<unsigned long>(status.st_ctim.tv_sec) * 1000000000UL +
                          static_cast<unsigned long>(status.st_ctim.tv_nsec);
  return (static_cast<unsigned long>(status.st_ino) ^ (changed * 0x9e3779b97f4a7c15UL)) | 1;
}

// Connecting to a datagram socket nobody is bound to is refused.
Served servedAt(const std::string& path, unsigned long file) {
  unsigned long now = fileOf(path);
  if (now == 0) return Served::kGone;
  if (now != file) return Served::kRestarted;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Served::kAsBefore;
  path.copy(address.sun_path, path.size());
  int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return Served::kAsBefore;  // cannot tell
  bool refused = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                 (errno == ECONNREFUSED || errno == ENOENT);
  ::close(probe);
  return refused ? Served::kGone : Served::kAsBefore;
}

}  // namespace wlan::wpa
