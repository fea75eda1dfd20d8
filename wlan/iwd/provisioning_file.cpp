// SPDX-License-Identifier: MIT
#include "wlan/iwd/provisioning_file.h"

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

}  // namespace

std::string provisioningFileName(std::string_view ssid) {
  if (plainName(ssid)) return std::string(ssid) + ".psk";
  return "=" + ssidHex(ssid) + ".psk";
}

int writeProvisioningFile(const std::string& dir, std::string_view ssid, std::string_view key,
                          bool hidden) {
  constexpr std::string_view kHead = "[Security]\nPreSharedKey=";
  constexpr std::string_view kTail = "\n\n[Settings]\nAutoConnect=false\n";
  constexpr std::string_view kHidden = "Hidden=true\n";
  std::string content;
  // One buffer for all of it, so that no stray copy of the key is left.
  content.reserve(kHead.size() + key.size() + kTail.size() + kHidden.size());
  content.append(kHead).append(key).append(kTail);
  if (hidden) content.append(kHidden);
  int error = replaceFile(dir, kTemporaryPrefix, provisioningFileName(ssid), content);
  wipe(content);
  return error;
}

void removeLeftOverWrites(const std::string& dir) {
  removeLeftOverTemporaryFiles(dir, kTemporaryPrefix);
}

}  // namespace wlan::iwd
