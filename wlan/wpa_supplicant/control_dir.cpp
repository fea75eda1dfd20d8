// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/control_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wlan/shared/name_guid.h"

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
  return nameBasedGuid("wifi-client/wpa_supplicant/interface/" + std::string(name));
}

}  // namespace wlan::wpa
