// SPDX-License-Identifier: MIT
// The provisioning file ConnMan reads for a profile from its state
// directory: it watches the directory, takes a new or changed "*.config"
// in at once and gives the service of the SSID the key it names. The
// client writes only the derived key, never the passphrase.
#pragma once

#include <string>
#include <string_view>

namespace wlan::connman {

// "<profile name>.config" when the name is ConnMan's kind of identifier
// (ASCII letters, digits and '_', short enough for a file name); otherwise
// "wifi_client_<32 hex digits>.config", the same for the same name.
std::string provisioningFileName(std::string_view profileName);

// The file's contents: one service section, Type wifi, the SSID in hex, the
// 64-hex-digit key as the passphrase ConnMan hands wpa_supplicant.
std::string provisioningFileText(std::string_view profileName, std::string_view ssid,
                                 std::string_view key, bool hidden);

// Writes `dir`/provisioningFileName(profileName), mode 0600, replacing it
// whole (wlan::replaceFile). Returns 0 or the errno of the step that failed.
int writeProvisioningFile(const std::string& dir, std::string_view profileName,
                          std::string_view ssid, std::string_view key, bool hidden);

// Removes from `dir` the new files of writes that were cut short, unless
// their writer still runs: they hold a key (ConnMan never reads them).
void removeLeftOverWrites(const std::string& dir);

}  // namespace wlan::connman
