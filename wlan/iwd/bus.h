// The few sd-bus steps the iwd service takes, each bounded, with the reason
// of a failure kept for one line on standard error.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "wlan/wlanapi.h"

namespace wlan::iwd {

inline constexpr char kIwdName[] = "net.connman.iwd";
inline constexpr char kDeviceInterface[] = "net.connman.iwd.Device";
inline constexpr char kStationInterface[] = "net.connman.iwd.Station";
inline constexpr char kNetworkInterface[] = "net.connman.iwd.Network";
inline constexpr char kAgentManagerInterface[] = "net.connman.iwd.AgentManager";
inline constexpr char kAgentInterface[] = "net.connman.iwd.Agent";
inline constexpr char kKnownNetworkInterface[] = "net.connman.iwd.KnownNetwork";

// How long a plain request may take: iwd answers them at once.
inline constexpr std::uint64_t kRequestTimeoutUs = 10'000'000;

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

// Why a call failed.
struct CallFailure {
  std::string name;     // the D-Bus error name; empty for a local failure
  std::string message;  // the service's or sd-bus's explanation
  int error = 0;        // a positive errno

  static CallFailure from(const sd_bus_error* error, int r);
  bool accessDenied() const;  // the bus policy said no
  bool serviceGone() const;   // no bus, or no owner of iwd's name
  bool timedOut() const;
  std::string text() const;  // for a line on standard error
};

// Sends a method call to iwd and waits at most `timeoutUs` for the reply.
// `append` adds the arguments (may be empty). Returns 0 or a negative errno;
// on failure *failure says why.
using Appender = std::function<int(sd_bus_message*)>;
int callIwd(sd_bus* bus, const std::string& path, const char* interface, const char* member,
            const Appender& append, MessagePtr* reply, CallFailure* failure,
            std::uint64_t timeoutUs = kRequestTimeoutUs);

// Reads a boolean property of an iwd object.
int getBoolProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                    bool* value, CallFailure* failure);

}  // namespace wlan::iwd
