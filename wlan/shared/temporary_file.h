// SPDX-License-Identifier: MIT
// The files a store writes beside their final name, syncs and renames over
// it once they are whole. Each is named for its writer's process id, so that
// one a writer left when it was cut short (it may hold a secret) can be told
// from one still being written, and removed.
#pragma once

#include <string>
#include <string_view>

namespace wlan {

// Creates "<prefix><pid>-<n>" in the directory open as `directoryFd`, mode
// 0600, never through a link planted under that name. Returns its
// descriptor (close-on-exec) and sets `name`, or -1 with errno set.
int createTemporaryFile(int directoryFd, std::string_view prefix, std::string* name);

// Removes the files "<prefix><pid>-<n>" of writers that no longer run. Those
// of this process count as left by an earlier process of the same id: the
// caller writes none while it calls this.
void removeLeftOverTemporaryFiles(int directoryFd, std::string_view prefix);
// The same in `dir`; nothing when it cannot be opened (not this user's to clean).
void removeLeftOverTemporaryFiles(const std::string& dir, std::string_view prefix);

// Makes `dir`/`target` hold `content`, mode 0600: written to a new file
// "<prefix><pid>-<n>" beside it, synced, then renamed over it, so that the
// service reading it never sees half a file. Returns 0 or the errno of the
// step that failed; nothing is left behind then. The caller wipes
// `content` when it holds a secret.
int replaceFile(const std::string& dir, std::string_view prefix, const std::string& target,
                std::string_view content);

}  // namespace wlan
