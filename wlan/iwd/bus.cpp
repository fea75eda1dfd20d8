#include "wlan/iwd/bus.h"

#include <cerrno>
#include <cstring>

namespace wlan::iwd {

CallFailure CallFailure::from(const sd_bus_error* error, int r) {
  CallFailure failure;
  failure.error = r < 0 ? -r : EIO;
  if (error != nullptr && sd_bus_error_is_set(error)) {
    failure.name = error->name;
    if (error->message != nullptr) failure.message = error->message;
    int mapped = sd_bus_error_get_errno(error);
    if (mapped > 0) failure.error = mapped;
  }
  if (failure.message.empty()) failure.message = std::strerror(failure.error);
  return failure;
}

bool CallFailure::accessDenied() const {
  if (name == SD_BUS_ERROR_ACCESS_DENIED) return true;
  return name.empty() && (error == EACCES || error == EPERM);
}

bool CallFailure::serviceGone() const {
  if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER ||
      name == SD_BUS_ERROR_DISCONNECTED || name == SD_BUS_ERROR_NO_SERVER) {
    return true;
  }
  return name.empty() && (error == ENOENT || error == ECONNREFUSED || error == ENOTCONN ||
                          error == ECONNRESET || error == EPIPE || error == ESHUTDOWN);
}

bool CallFailure::timedOut() const {
  if (name == SD_BUS_ERROR_TIMEOUT) return true;
  if (name == SD_BUS_ERROR_NO_REPLY) return error == ETIMEDOUT;
  return name.empty() && error == ETIMEDOUT;
}

std::string CallFailure::text() const {
  if (name.empty()) return message;
  return message.empty() ? name : message + " (" + name + ")";
}

int callIwd(sd_bus* bus, const std::string& path, const char* interface, const char* member,
            const Appender& append, MessagePtr* reply, CallFailure* failure,
            std::uint64_t timeoutUs) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, kIwdName, path.c_str(), interface, member);
  MessagePtr call(raw);
  if (r >= 0 && append) r = append(call.get());
  if (r < 0) {
    *failure = CallFailure::from(nullptr, r);
    return r;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  raw = nullptr;
  r = sd_bus_call(bus, call.get(), timeoutUs, &error, &raw);
  reply->reset(raw);
  if (r < 0) *failure = CallFailure::from(&error, r);
  sd_bus_error_free(&error);
  return r;
}

int getBoolProperty(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                    bool* value, CallFailure* failure) {
  MessagePtr reply;
  int r = callIwd(
      bus, path, "org.freedesktop.DBus.Properties", "Get",
      [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", interface, name); }, &reply,
      failure);
  if (r < 0) return r;
  int flag = 0;
  r = sd_bus_message_enter_container(reply.get(), 'v', "b");
  if (r > 0) r = sd_bus_message_read_basic(reply.get(), 'b', &flag);
  if (r <= 0) {
    *failure = CallFailure{"", std::string("its ") + name + " is not a boolean", EBADMSG};
    return -EBADMSG;
  }
  *value = flag != 0;
  return 0;
}

}  // namespace wlan::iwd
