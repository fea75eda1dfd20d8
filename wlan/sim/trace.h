// SPDX-License-Identifier: MIT
// The call trace (WLAN_SIM_TRACE): one JSON object per line for every
// operation call, appended and written out at once, so a test or a person
// can follow what the client asked. It never holds a passphrase or key.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace wlan::sim {

class Trace {
 public:
  Trace() = default;  // traces nothing
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  Trace(Trace&& other) noexcept;
  Trace& operator=(Trace&& other) noexcept;
  ~Trace();

  // Opens `path` for appending; on failure `error` says why.
  bool open(const std::string& path, std::string* error);

  void write(const nlohmann::ordered_json& record);

 private:
  int fd_ = -1;
};

// Puts an SSID into a record as "ssid" when every byte is printable ASCII,
// otherwise as "ssid_hex".
void putSsid(nlohmann::ordered_json& record, std::string_view ssid);

}  // namespace wlan::sim
