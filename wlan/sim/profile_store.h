// SPDX-License-Identifier: MIT
// The simulated service's profile store: valid profiles by name, kept in
// memory and, when WLAN_SIM_STATE names a directory, in one file per
// profile there so that they outlive the run.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "wlan/profile.h"

namespace wlan::sim {

// Profile names are ISO-8859-1 text, as the profile document holds them;
// the file of profile `name` is "<name>.xml" in UTF-8.
std::string fileNameFor(std::string_view name);

// Whether `name` makes a plain file name in the store's directory: not
// empty, no '/', no control character, no leading '.', and short enough
// for its file name to fit a directory entry (255 bytes).
bool isPlainProfileName(std::string_view name);

class ProfileStore {
 public:
  ProfileStore() = default;  // in memory only
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;
  ProfileStore(ProfileStore&& other) noexcept;
  ProfileStore& operator=(ProfileStore&& other) noexcept;
  ~ProfileStore();

  // Keeps the profiles in `directory`, created 0700 when missing, and loads
  // those stored there. The directory must be the effective user's and not
  // writable by its group or others. Temporary files of writes that were cut
  // short are removed. On failure `error` says what is wrong.
  bool open(const std::string& directory, std::string* error);

  const Profile* find(std::string_view name) const;

  // Stores a valid profile and its document. Returns 0, or the reason it
  // was not stored with `fault` saying why for a person.
  ReasonCode put(const Profile& profile, const char16_t* document, bool overwrite,
                 std::string* fault);

 private:
  void load();
  void loadFile(const std::string& fileName);
  bool writeFile(const std::string& fileName, const std::string& content, std::string* error);

  std::string directory_;
  int directoryFd_ = -1;  // -1: in memory only
  std::map<std::string, Profile, std::less<>> profiles_;
};

}  // namespace wlan::sim
