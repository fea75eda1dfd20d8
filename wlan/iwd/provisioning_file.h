// SPDX-License-Identifier: MIT
// The network files iwd reads from its state directory (it watches the
// directory and takes new files in at once). The client writes only the
// derived key, never the passphrase.
#pragma once

#include <string>
#include <string_view>

namespace wlan::iwd {

// The file iwd reads for a WPA-PSK network: "<ssid>.psk" when every byte is
// an ASCII letter, digit, space, '-' or '_', otherwise "=<hex of the bytes>.psk".
std::string provisioningFileName(std::string_view ssid);

// Writes `dir`/provisioningFileName(ssid) holding the 64-hex-digit key, with
// autoconnect off (the client joins when asked, and iwd is not to retry on
// its own), mode 0600: to a new file in the same directory, named for this
// process, synced, then renamed over the old one, so that iwd never reads
// half a file. Returns 0 or the errno of the step that failed; nothing is
// left behind then.
int writeProvisioningFile(const std::string& dir, std::string_view ssid, std::string_view key,
                          bool hidden);

// Removes from `dir` the new files of writes that were cut short (the
// process killed before the rename), unless their writer still runs: they
// hold a key, and iwd never reads them.
void removeLeftOverWrites(const std::string& dir);

}  // namespace wlan::iwd
