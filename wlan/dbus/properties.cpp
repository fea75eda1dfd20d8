// SPDX-License-Identifier: MIT
#include "wlan/dbus/properties.h"

#include <systemd/sd-bus.h>

#include <cerrno>

namespace wlan::dbus {

namespace {

template <class T>
int readBasic(sd_bus_message* message, char type, Value* value) {
  T item{};
  int r = sd_bus_message_read_basic(message, type, &item);
  if (r > 0) *value = item;
  return r;
}

int readText(sd_bus_message* message, char type, Value* value) {
  const char* text = nullptr;
  int r = sd_bus_message_read_basic(message, type, &text);
  if (r > 0) *value = std::string(text != nullptr ? text : "");
  return r;
}

int readBytes(sd_bus_message* message, Value* value) {
  const void* data = nullptr;
  size_t size = 0;
  int r = sd_bus_message_read_array(message, 'y', &data, &size);
  if (r < 0) return r;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  *value = Bytes(bytes, bytes + size);
  return 1;
}

int readStrings(sd_bus_message* message, const char* contents, Value* value) {
  int r = sd_bus_message_enter_container(message, 'a', contents);
  if (r < 0) return r;
  Strings items;
  for (;;) {
    const char* text = nullptr;
    r = sd_bus_message_read_basic(message, contents[0], &text);
    if (r < 0) return r;
    if (r == 0) break;
    items.emplace_back(text != nullptr ? text : "");
  }
  r = sd_bus_message_exit_container(message);
  if (r < 0) return r;
  *value = std::move(items);
  return 1;
}

// Reads the variant's contents, whose signature is `contents`.
int readContents(sd_bus_message* message, const std::string& contents, Value* value) {
  if (contents.size() == 1) {
    switch (contents[0]) {
      case 'b': {
        int flag = 0;  // sd-bus reads a boolean as an int
        int r = sd_bus_message_read_basic(message, 'b', &flag);
        if (r > 0) *value = flag != 0;
        return r;
      }
      case 'y':
        return readBasic<std::uint8_t>(message, 'y', value);
      case 'i':
        return readBasic<std::int32_t>(message, 'i', value);
      case 'u':
        return readBasic<std::uint32_t>(message, 'u', value);
      case 'x':
        return readBasic<std::int64_t>(message, 'x', value);
      case 't':
        return readBasic<std::uint64_t>(message, 't', value);
      case 'd':
        return readBasic<double>(message, 'd', value);
      case 's':
      case 'o':
      case 'g':
        return readText(message, contents[0], value);
      default:
        break;
    }
  } else if (contents == "ay") {
    return readBytes(message, value);
  } else if (contents == "as" || contents == "ao") {
    return readStrings(message, contents.c_str() + 1, value);
  }
  *value = std::monostate{};
  return sd_bus_message_skip(message, nullptr);
}

}  // namespace

int readValue(sd_bus_message* message, Value* value) {
  const char* contents = nullptr;
  int r = sd_bus_message_enter_container(message, 'v', nullptr);
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  // The signature of what the variant holds.
  char type = 0;
  r = sd_bus_message_peek_type(message, &type, &contents);
  if (r < 0) return r;
  // Arrays are told apart by their elements; other containers are skipped.
  std::string signature(1, type);
  if (type == 'a' && contents != nullptr) signature.append(contents);
  r = readContents(message, signature, value);
  if (r < 0) return r;
  return sd_bus_message_exit_container(message);
}

int readProperties(sd_bus_message* message, Properties* properties) {
  int r = sd_bus_message_enter_container(message, 'a', "{sv}");
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  for (;;) {
    r = sd_bus_message_enter_container(message, 'e', "sv");
    if (r < 0) return r;
    if (r == 0) break;
    const char* name = nullptr;
    if ((r = sd_bus_message_read_basic(message, 's', &name)) <= 0) return r < 0 ? r : -EBADMSG;
    Value value;
    if ((r = readValue(message, &value)) < 0) return r;
    properties->set(name, std::move(value));
    if ((r = sd_bus_message_exit_container(message)) < 0) return r;
  }
  return sd_bus_message_exit_container(message);
}

int readObjectPaths(sd_bus_message* message, Strings* paths) {
  Value value;
  int r = readStrings(message, "o", &value);
  if (r < 0) return r;
  *paths = std::move(std::get<Strings>(value));
  return 1;
}

bool getAllProperties(Bus& bus, const Deadline& deadline, const char* destination, const char* path,
                      const char* interface, Properties* properties, BusError* error) {
  Message reply;
  if (!bus.call(deadline, destination, path, "org.freedesktop.DBus.Properties", "GetAll", &reply,
                error, "s", interface)) {
    return false;
  }
  if (readProperties(reply.get(), properties) < 0) {
    *error = BusError::unreadable(std::string("the properties of ") + path + " are not a{sv}");
    return false;
  }
  return true;
}

bool getProperty(Bus& bus, const Deadline& deadline, const char* destination, const char* path,
                 const char* interface, const char* name, Value* value, BusError* error) {
  Message reply;
  if (!bus.call(deadline, destination, path, "org.freedesktop.DBus.Properties", "Get", &reply,
                error, "ss", interface, name)) {
    return false;
  }
  if (readValue(reply.get(), value) < 0) {
    *error = BusError::unreadable(std::string("the property ") + name + " of " + path +
                                  " is not a variant");
    return false;
  }
  return true;
}

}  // namespace wlan::dbus
