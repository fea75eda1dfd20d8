#include "wlan/wpa_supplicant/control_dir.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wlan::wpa {

int listStationSockets(const std::string& dir, std::vector<std::string>* names) {
  names->clear();
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return errno;
  while (const dirent* entry = readdir(stream)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name.rfind("p2p-dev-", 0) == 0) continue;
    struct stat status {};
    if (lstat((dir + "/" + name).c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
    names->push_back(name);
  }
  closedir(stream);
  std::sort(names->begin(), names->end());
  return 0;
}

Guid interfaceGuid(std::string_view name) {
  // A name-based identifier in the manner of an RFC 4122 version 5 UUID.
  static constexpr char kNamespace[] = "wifi-client/wpa_supplicant/interface/";
  std::string input = std::string(kNamespace) + std::string(name);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Guid guid{};
  if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) == 1 &&
      length >= sizeof guid.bytes) {
    std::memcpy(guid.bytes, digest, sizeof guid.bytes);
  } else {
    // Still stable and distinct enough: the name's own bytes.
    std::memcpy(guid.bytes, input.data() + input.size() - std::min(input.size(), sizeof guid.bytes),
                std::min(input.size(), sizeof guid.bytes));
  }
  guid.bytes[6] = static_cast<std::uint8_t>((guid.bytes[6] & 0x0F) | 0x50);
  guid.bytes[8] = static_cast<std::uint8_t>((guid.bytes[8] & 0x3F) | 0x80);
  return guid;
}

}  // namespace wlan::wpa
