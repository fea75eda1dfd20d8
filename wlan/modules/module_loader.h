// SPDX-License-Identifier: MIT
// Finding and loading the program's service modules. They are looked for
// only where the program itself is: never through an environment variable
// or the working directory.
#pragma once

#include <string>

#include "wlan/modules/module_entry.h"

namespace wlan::modules {

// The modules' directory: the build tree's, beside the program, when it
// exists; else the installed layout's, relative to the program's own
// directory and named for the program's version. Empty when the program's
// location cannot be read.
std::string moduleDirectory();

// The service `name` of the module `file` in that directory, which is
// loaded at the first call. Null when the module cannot be loaded, was built
// for another version or lacks the service: then one line on standard error
// has said why (once per module).
const WifiClientModuleService* moduleService(const char* file, const char* name);

}  // namespace wlan::modules
