// SPDX-License-Identifier: MIT
// Whether this session may still save the supplicant's configuration.
// After a join the networks it disabled are enabled again by requests left
// for later; when one of them is refused, or its outcome is lost with the
// supplicant, a save would write those networks disabled, so no save
// follows in the session, and each save dropped for it gets one line.
#pragma once

#include <cstdio>
#include <string>

namespace wlan::wpa {

class SaveBar {
 public:
  explicit SaveBar(const std::string& interfaceName) : name_(interfaceName) {}

  void bar() { barred_ = true; }
  bool barred() const { return barred_; }
  // A save was dropped: tell() says so, at once or, when it was found
  // between operations, at the next one.
  void dropped() { untold_ = true; }
  void tell() {
    if (!untold_) return;
    untold_ = false;
    std::fprintf(stderr,
                 "wifi-client: wpa_supplicant on %s did not confirm that it enabled again the "
                 "networks a join disabled, so its configuration is not saved\n",
                 name_.c_str());
  }

 private:
  const std::string& name_;
  bool barred_ = false;
  bool untold_ = false;
};

}  // namespace wlan::wpa
