// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/wpa_service.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wlan/wpa_supplicant/control_dir.h"
#include "wlan/wpa_supplicant/supplicant_service.h"

namespace wlan::wpa {

namespace {

bool permissionError(int error) { return error == EACCES || error == EPERM; }

}  // namespace

bool isPresent() {
  std::vector<std::string> names;
  return listStationSockets(controlDirSetting(), &names) == 0 && !names.empty();
}

ResultCode openService(std::unique_ptr<Service>* service) {
  Settings settings;
  if (!readSettings(&settings)) return kErrorInvalidParameter;
  // Escaped in every line: the directory's name is the environment's bytes.
  const std::string shownDir = printable(settings.controlDir);
  const char* dir = shownDir.c_str();

  std::vector<std::string> names;
  if (int error = listStationSockets(settings.controlDir, &names); error != 0) {
    if (permissionError(error)) {
      std::fprintf(stderr,
                   "wifi-client: permission denied reading wpa_supplicant's control directory "
                   "%s\n",
                   dir);
      return kErrorAccessDenied;
    }
    std::fprintf(stderr,
                 "wifi-client: cannot read wpa_supplicant's control directory %s (%s); is "
                 "wpa_supplicant running, and does WPA_CTRL_DIR name its directory?\n",
                 dir, std::strerror(error));
    return kErrorServiceNotActive;
  }
  if (names.empty()) {
    std::fprintf(stderr,
                 "wifi-client: %s holds no wpa_supplicant control socket; is wpa_supplicant "
                 "running with ctrl_interface=%s?\n",
                 dir, dir);
    return kErrorServiceNotActive;
  }

  std::vector<std::unique_ptr<SupplicantInterface>> interfaces;
  std::vector<std::string> denied;
  std::vector<std::string> silent;
  for (const std::string& name : names) {
    std::string path = settings.controlDir + "/" + name;
    int error = 0;
    // A socket file that a supplicant no longer serves refuses the
    // connection: one that takes it is a live supplicant, no PING needed.
    std::unique_ptr<CtrlConnection> control = CtrlConnection::open(path, &error);
    if (control == nullptr) {
      (permissionError(error) ? denied : silent).push_back(path);
    } else {
      interfaces.push_back(std::make_unique<SupplicantInterface>(name, path, std::move(control)));
    }
  }
  if (interfaces.empty()) {
    if (!denied.empty()) {
      std::fprintf(stderr,
                   "wifi-client: permission denied on the wpa_supplicant control sockets in %s; "
                   "run as root or as a member of the supplicant's ctrl_interface_group\n",
                   dir);
      return kErrorAccessDenied;
    }
    std::fprintf(stderr, "wifi-client: no wpa_supplicant answers on the control sockets in %s\n",
                 dir);
    return kErrorServiceNotActive;
  }
  // The others still work; say which sockets were left out and why.
  for (const std::string& path : denied) {
    std::fprintf(stderr, "wifi-client: leaving out %s: permission denied\n",
                 printable(path).c_str());
  }
  for (const std::string& path : silent) {
    std::fprintf(stderr, "wifi-client: leaving out %s: no wpa_supplicant answers there\n",
                 printable(path).c_str());
  }
  *service = std::make_unique<SupplicantService>(std::move(settings), std::move(interfaces));
  return kSuccess;
}

}  // namespace wlan::wpa
