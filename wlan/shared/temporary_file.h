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

}  // namespace wlan
