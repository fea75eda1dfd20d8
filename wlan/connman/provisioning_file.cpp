// SPDX-License-Identifier: MIT
#include "wlan/connman/provisioning_file.h"

#include "wlan/profile.h"
#include "wlan/shared/name_guid.h"
#include "wlan/shared/temporary_file.h"
#include "wlan/shared/text.h"

namespace wlan::connman {

namespace {

// Not "*.config": ConnMan leaves the file alone until it is renamed.
constexpr std::string_view kTemporaryPrefix = ".wifi-client-";
constexpr std::string_view kSuffix = ".config";
// A file name's bound, less the suffix.
constexpr std::size_t kMaxIdentifier = 255 - kSuffix.size();

// ConnMan takes a file in only when its name, less ".config", is of these.
bool identifierName(std::string_view name) {
  for (unsigned char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return !name.empty() && name.size() <= kMaxIdentifier;
}

std::string identifierOf(std::string_view profileName) {
  if (identifierName(profileName)) return std::string(profileName);
  Guid guid = nameBasedGuid("wifi-client/connman/profile/" + std::string(profileName));
  return "wifi_client_" +
         toHex(std::string_view(reinterpret_cast<const char*>(guid.bytes), sizeof guid.bytes));
}

}  // namespace

std::string provisioningFileName(std::string_view profileName) {
  return identifierOf(profileName) + std::string(kSuffix);
}

std::string provisioningFileText(std::string_view profileName, std::string_view ssid,
                                 std::string_view key, bool hidden) {
  const std::string head = "[service_" + identifierOf(profileName) +
                           "]\nType = wifi\nSSID = " + toHex(ssid) + "\nSecurity = psk\n" +
                           (hidden ? "Hidden = true\n" : "") + "Passphrase = ";
  std::string text;
  // One buffer for all of it, so that no stray copy of the key is left.
  text.reserve(head.size() + key.size() + 1);
  text.append(head).append(key).append("\n");
  return text;
}

int writeProvisioningFile(const std::string& dir, std::string_view profileName,
                          std::string_view ssid, std::string_view key, bool hidden) {
  std::string text = provisioningFileText(profileName, ssid, key, hidden);
  int error = replaceFile(dir, kTemporaryPrefix, provisioningFileName(profileName), text);
  wipe(text);
  return error;
}

void removeLeftOverWrites(const std::string& dir) {
  removeLeftOverTemporaryFiles(dir, kTemporaryPrefix);
}

}  // namespace wlan::connman
