// SPDX-License-Identifier: MIT
#include "wlan/modules/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace wlan::modules {

namespace {

bool isDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

struct Loaded {
  const char* file;
  bool tried = false;
  const WifiClientModule* module = nullptr;
};

// Only two modules exist; each is loaded at most once and never unloaded
// (the services it opened live until the program ends).
Loaded* slotFor(const char* file) {
  static Loaded slots[] = {{"dbus.so"}, {"sim.so"}};
  for (Loaded& slot : slots) {
    if (std::strcmp(slot.file, file) == 0) return &slot;
  }
  return nullptr;
}

const WifiClientModule* load(const char* file) {
  std::string directory = moduleDirectory();
  if (directory.empty()) {
    std::fprintf(stderr,
                 "wifi-client: cannot load the module %s: the program's own location is unknown\n",
                 file);
    return nullptr;
  }
  std::string path = directory + "/" + file;
  // Bound at once, as the program is: no lazily bound call that could save
  // registers holding a secret on the stack.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "wifi-client: cannot load the module %s: %s\n", file, ::dlerror());
    return nullptr;
  }
  auto entry =
      reinterpret_cast<const WifiClientModule* (*)()>(::dlsym(handle, WIFI_CLIENT_MODULE_ENTRY));
  if (entry == nullptr) {
    std::fprintf(stderr, "wifi-client: cannot load the module %s: %s\n", file, ::dlerror());
    ::dlclose(handle);
    return nullptr;
  }
  const WifiClientModule* module = entry();
  if (module == nullptr || module->abi != kWifiClientModuleAbi ||
      module->programVersion == nullptr || std::strcmp(module->programVersion, WIFI_VERSION) != 0) {
    ::dlclose(handle);
    std::fprintf(stderr,
                 "wifi-client: cannot load the module %s: it was built for another version of "
                 "wifi-client (this is %s)\n",
                 path.c_str(), WIFI_VERSION);
    return nullptr;
  }
  return module;
}

}  // namespace

std::string moduleDirectory() {
  char exe[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof exe) return {};
  std::string directory(exe, static_cast<std::size_t>(length));
  std::size_t slash = directory.rfind('/');
  if (slash == std::string::npos) return {};
  directory.resize(slash);
  // A program in a build tree always takes its own build's modules, even
  // where the installed layout's directory exists too.
  std::string built = directory + "/" + WIFI_BUILD_MODULE_DIR;
  if (isDirectory(built)) return built;
  return directory + "/" + WIFI_INSTALLED_MODULE_DIR;
}

const WifiClientModuleService* moduleService(const char* file, const char* name) {
  Loaded* slot = slotFor(file);
  if (slot == nullptr) return nullptr;
  if (!slot->tried) {
    slot->tried = true;
    slot->module = load(file);
  }
  if (slot->module == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < slot->module->serviceCount; ++i) {
    if (std::strcmp(slot->module->services[i].name, name) == 0) return &slot->module->services[i];
  }
  std::fprintf(stderr, "wifi-client: the module %s holds no service %s\n", file, name);
  return nullptr;
}

}  // namespace wlan::modules
