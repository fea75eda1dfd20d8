#include "wlan/profile.h"

namespace wlan {

Profile::~Profile() { wipe(passphrase); }

void wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

ProfileCheck parseProfile(const char16_t*, Profile*) {
  return {kReasonNotWellFormed, "profile validation is not built yet"};
}

std::string documentToUtf8(const char16_t*) { return {}; }

}  // namespace wlan
