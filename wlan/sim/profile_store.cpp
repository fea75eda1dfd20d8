// SPDX-License-Identifier: MIT
#include "wlan/sim/profile_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "wlan/shared/temporary_file.h"
#include "wlan/sim/text.h"

namespace wlan::sim {

namespace {

constexpr std::string_view kSuffix = ".xml";
constexpr std::size_t kMaxFileName = 255;
// A stored profile is a few hundred bytes; anything far bigger is not one.
constexpr std::size_t kMaxStoredFile = 64 * 1024;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The stored UTF-8 back into the wide units the service received, each code
// point one unit (the inverse of documentToUtf8).
bool utf8ToUnits(const std::string& text, std::u16string* units) {
  units->clear();
  units->reserve(text.size());  // at most a unit a byte: never grown, never copied
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t point = lead;
    if ((lead & 0xe0) == 0xc0) {
      extra = 1;
      point = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      extra = 2;
      point = lead & 0x0f;
    } else if (lead >= 0x80) {
      return false;  // four-byte forms hold more than a unit
    }
    if (extra > text.size() - i - 1) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    if (point == 0) return false;
    units->push_back(static_cast<char16_t>(point));
    i += extra + 1;
  }
  return true;
}

void ignoreStored(const std::string& directory, const std::string& fileName,
                  const std::string& why) {
  std::fprintf(stderr, "wifi-client: WLAN_SIM_STATE: ignoring %s: %s\n",
               inQuotes(directory + "/" + fileName).c_str(), why.c_str());
}

// Only the user may change what the directory holds: anyone else could
// plant a profile there or take away one that is stored.
bool isPrivateDirectory(const std::string& directory, int fd, std::string* error) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    *error = "cannot open " + inQuotes(directory) + ": " + std::strerror(errno);
    return false;
  }
  if (status.st_uid != ::geteuid()) {
    *error = inQuotes(directory) + " is owned by uid " + std::to_string(status.st_uid) +
             ", not by this user (uid " + std::to_string(::geteuid()) + ")";
    return false;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    *error = inQuotes(directory) + " is writable by its group or others (mode " + mode + ")";
    return false;
  }
  return true;
}

// The name writeFile gives a profile until it is whole.
constexpr std::string_view kTemporaryPrefix = ".tmp-";

bool makeDirectories(const std::string& path, std::string* error) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot create " + inQuotes(prefix) + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string fileNameFor(std::string_view name) {
  std::u16string units(name.begin(), name.end());
  for (std::size_t i = 0; i < name.size(); ++i) units[i] = static_cast<unsigned char>(name[i]);
  return documentToUtf8(units.c_str()) + std::string(kSuffix);
}

bool isPlainProfileName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (fileNameFor(name).size() > kMaxFileName) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // C0 and C1 control characters, DEL, and the one separator.
    if (byte < 0x20 || (byte >= 0x7f && byte < 0xa0) || byte == '/') return false;
  }
  return true;
}

ProfileStore::ProfileStore(ProfileStore&& other) noexcept
    : directory_(std::move(other.directory_)),
      directoryFd_(std::exchange(other.directoryFd_, -1)),
      profiles_(std::move(other.profiles_)) {}

ProfileStore& ProfileStore::operator=(ProfileStore&& other) noexcept {
  if (this != &other) {
    if (directoryFd_ >= 0) ::close(directoryFd_);
    directory_ = std::move(other.directory_);
    directoryFd_ = std::exchange(other.directoryFd_, -1);
    profiles_ = std::move(other.profiles_);
  }
  return *this;
}

ProfileStore::~ProfileStore() {
  if (directoryFd_ >= 0) ::close(directoryFd_);
}

bool ProfileStore::open(const std::string& directory, std::string* error) {
  if (!makeDirectories(directory, error)) return false;
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + inQuotes(directory) + ": " + std::strerror(errno);
    return false;
  }
  if (!isPrivateDirectory(directory, fd, error)) {
    ::close(fd);
    return false;
  }
  if (directoryFd_ >= 0) ::close(directoryFd_);
  directory_ = directory;
  directoryFd_ = fd;
  profiles_.clear();
  load();
  return true;
}

void ProfileStore::load() {
  int fd = ::dup(directoryFd_);
  DIR* entries = fd < 0 ? nullptr : ::fdopendir(fd);
  if (entries == nullptr) {
    if (fd >= 0) ::close(fd);
    ignoreStored(directory_, ".", std::strerror(errno));
    return;
  }
  // Those of writes cut short: they hold a passphrase, and are never renamed.
  removeLeftOverTemporaryFiles(directoryFd_, kTemporaryPrefix);
  ::rewinddir(entries);
  while (const dirent* entry = ::readdir(entries)) {
    std::string fileName = entry->d_name;
    // Leading dots are "." and "..", and the temporary files of a write.
    if (fileName.front() == '.' || !endsWith(fileName, kSuffix)) continue;
    loadFile(fileName);
  }
  ::closedir(entries);
}

void ProfileStore::loadFile(const std::string& fileName) {
  // Only a regular file is opened: opening a FIFO would wait for a writer,
  // a device could do anything. Checked again once open, as the entry may
  // have changed in between; non-blocking so that such a change cannot hang.
  struct stat status {};
  if (::fstatat(directoryFd_, fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(status.st_mode)) {
    ignoreStored(directory_, fileName, "not a regular file");
    return;
  }
  int fd = ::openat(directoryFd_, fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    ignoreStored(directory_, fileName, std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    ignoreStored(directory_, fileName, "not a regular file");
    return;
  }
  if (static_cast<std::size_t>(status.st_size) > kMaxStoredFile) {
    ::close(fd);
    ignoreStored(directory_, fileName, "not a stored profile");
    return;
  }
  std::string content(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t got = ::read(fd, content.data() + done, content.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  content.resize(done);
  std::u16string units;
  bool decoded = utf8ToUnits(content, &units);
  wipe(content);
  Profile profile;
  ProfileCheck check;
  if (decoded) check = parseProfile(units.c_str(), &profile);
  wipe(units);
  if (!decoded) {
    ignoreStored(directory_, fileName, "not UTF-8 text");
  } else if (check.reason != 0) {
    ignoreStored(directory_, fileName, check.fault);
  } else if (!isPlainProfileName(profile.name) || fileNameFor(profile.name) != fileName) {
    ignoreStored(directory_, fileName, "holds a profile of another name");
  } else {
    profiles_[profile.name] = profile;
  }
}

const Profile* ProfileStore::find(std::string_view name) const {
  auto found = profiles_.find(name);
  return found == profiles_.end() ? nullptr : &found->second;
}

ReasonCode ProfileStore::put(const Profile& profile, const char16_t* document, bool overwrite,
                             std::string* fault) {
  if (!isPlainProfileName(profile.name)) {
    *fault = "the profile name " + inQuotes(profile.name) + " is not a plain file name";
    return kReasonInvalidProfileName;
  }
  if (!overwrite && profiles_.count(profile.name) != 0) {
    *fault = "a profile named " + inQuotes(profile.name) + " is already stored";
    return kReasonProfileExists;
  }
  if (directoryFd_ >= 0) {
    std::string content = documentToUtf8(document);
    std::string error;
    bool written = writeFile(fileNameFor(profile.name), content, &error);
    wipe(content);
    if (!written) {
      *fault = "cannot store it in " + inQuotes(directory_) + ": " + error;
      return kReasonStoreFailed;
    }
  }
  profiles_[profile.name] = profile;
  return 0;
}

// Writes a temporary file beside the final one and renames it over, so a
// stored profile is always whole, and never follows a planted link.
bool ProfileStore::writeFile(const std::string& fileName, const std::string& content,
                             std::string* error) {
  std::string temporary;
  int fd = createTemporaryFile(directoryFd_, kTemporaryPrefix, &temporary);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  // Keeps the first failure's errno, the one that says what went wrong.
  int failure = 0;
  auto check = [&failure](bool done) {
    if (!done && failure == 0) failure = errno != 0 ? errno : EIO;
    return failure == 0;
  };
  check(::fchmod(fd, 0600) == 0);  // whatever the umask
  for (std::size_t done = 0; failure == 0 && done < content.size();) {
    ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (check(wrote > 0)) done += static_cast<std::size_t>(wrote);
  }
  if (failure == 0) check(::fsync(fd) == 0);
  check(::close(fd) == 0);
  if (failure == 0) {
    check(::renameat(directoryFd_, temporary.c_str(), directoryFd_, fileName.c_str()) == 0);
  }
  // The rename lasts only once the directory is on the disk too (a file
  // system that cannot sync a directory says EINVAL, and keeps it anyway).
  if (failure == 0) check(::fsync(directoryFd_) == 0 || errno == EINVAL);
  if (failure != 0) {
    ::unlinkat(directoryFd_, temporary.c_str(), 0);  // gone already if only the sync failed
    *error = std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace wlan::sim
