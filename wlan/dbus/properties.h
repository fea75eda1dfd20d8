// SPDX-License-Identifier: MIT
// Properties as a service reports them (Properties.Get, GetAll and the
// PropertiesChanged signal), read into plain values. A value of a type not
// listed here is kept as "unsupported", so that asking for it as any type
// finds nothing, as for a missing one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "wlan/dbus/bus.h"

namespace wlan::dbus {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// s, o and g are all text; ay is Bytes; as and ao are Strings.
using Value = std::variant<std::monostate, bool, std::uint8_t, std::int32_t, std::uint32_t,
                           std::int64_t, std::uint64_t, double, std::string, Bytes, Strings>;

class Properties {
 public:
  // Null when the property is missing or of another type.
  template <class T>
  const T* get(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
  }
  bool has(const std::string& name) const { return values_.count(name) != 0; }
  void set(const std::string& name, Value value) { values_[name] = std::move(value); }
  const std::map<std::string, Value>& all() const { return values_; }

 private:
  std::map<std::string, Value> values_;
};

// Reads one variant ('v') at the message's read position.
int readValue(sd_bus_message* message, Value* value);
// Reads an a{sv} at the message's read position; a negative errno when the
// message holds something else there.
int readProperties(sd_bus_message* message, Properties* properties);

// Reads an array of object paths ("ao") at the message's read position.
int readObjectPaths(sd_bus_message* message, Strings* paths);

// Properties.GetAll of `interface` on `path`.
bool getAllProperties(Bus& bus, const Deadline& deadline, const char* destination, const char* path,
                      const char* interface, Properties* properties, BusError* error);
// Properties.Get of one property.
bool getProperty(Bus& bus, const Deadline& deadline, const char* destination, const char* path,
                 const char* interface, const char* name, Value* value, BusError* error);

}  // namespace wlan::dbus
