// SPDX-License-Identifier: MIT
// NetworkManager's, iwd's and ConnMan's answers, made from arbitrary input
// with sd-bus's own API (appended, sealed, read back) and run through every
// reader the services have: properties of access points and devices, object
// paths and iwd's network paths, stored connections, iwd's managed objects,
// ConnMan's technologies and services and its services' identifiers, error
// names.
//
// The input is read from the front as a recipe: one byte picks the message's
// signature (or, from 0xf0 up, the signature is text of its own), then each
// value takes what its type needs: a count byte for an array, a type byte for
// a variant, a length byte for bytes, a selector byte for text (below 0x80 a
// word the services look for, otherwise that many bytes & 0x3f of raw text),
// numbers in the machine's order. What is left names an error and its
// message.
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "wlan/connman/service_records.h"
#include "wlan/dbus/bus_error.h"
#include "wlan/dbus/properties.h"
#include "wlan/iwd/managed_objects.h"
#include "wlan/iwd/network_path.h"
#include "wlan/networkmanager/access_points.h"
#include "wlan/networkmanager/connection_settings.h"
#include "wlan/networkmanager/nm_names.h"
#include "wlan/wpa_supplicant/security.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

template <class T, std::size_t N>
constexpr std::size_t countOf(T (&)[N]) {
  return N;
}

constexpr const char* kSignatures[] = {"a{sv}", "ao", "a{sa{sv}}", "a{oa{sa{sv}}}", "v",        "s",
                                       "o",     "as", "ay",        "(ss)",          "a(oa{sv})"};
constexpr const char* kVariantTypes[] = {"s", "o",  "y",  "b",  "u",     "i",    "x", "t",
                                         "d", "ay", "as", "ao", "a{sv}", "(uu)", "n", "q"};
constexpr const char* kWords[] = {"Ssid",
                                  "Strength",
                                  "Mode",
                                  "HwAddress",
                                  "Flags",
                                  "WpaFlags",
                                  "RsnFlags",
                                  "Interface",
                                  "DeviceType",
                                  "Managed",
                                  "LastScan",
                                  "State",
                                  "Name",
                                  "Powered",
                                  "Connected",
                                  "Address",
                                  "net.connman.iwd.Device",
                                  "net.connman.iwd.Station",
                                  "net.connman.iwd.Network",
                                  "net.connman.iwd.KnownNetwork",
                                  "connection",
                                  "id",
                                  "uuid",
                                  "802-11-wireless",
                                  "ssid",
                                  "802-11-wireless-security",
                                  "key-mgmt",
                                  "wpa-psk",
                                  "sae",
                                  "proto",
                                  "pairwise",
                                  "ccmp",
                                  "rsn",
                                  "wpa",
                                  "station",
                                  "ap",
                                  "02:00:00:00:01:00",
                                  "wlan0",
                                  "User_Profile",
                                  "org.freedesktop.NetworkManager.Device.NotAllowed",
                                  "org.freedesktop.NetworkManager.Device.NotActive",
                                  "org.freedesktop.NetworkManager.PermissionDenied",
                                  "org.freedesktop.DBus.Error.AccessDenied",
                                  "org.freedesktop.DBus.Error.ServiceUnknown",
                                  "org.freedesktop.DBus.Error.NameHasNoOwner",
                                  "org.freedesktop.DBus.Error.NoReply",
                                  "org.freedesktop.DBus.Error.Timeout",
                                  "org.freedesktop.DBus.Error.UnknownObject",
                                  "org.freedesktop.DBus.Error.UnknownMethod",
                                  "net.connman.iwd.Failed",
                                  "net.connman.iwd.Aborted",
                                  "net.connman.iwd.NotConfigured",
                                  "net.connman.iwd.InProgress",
                                  "Type",
                                  "wifi",
                                  "Ethernet",
                                  "Security",
                                  "psk",
                                  "none",
                                  "Error",
                                  "invalid-key",
                                  "ready",
                                  "Favorite",
                                  "net.connman.Error.InProgress",
                                  "net.connman.Error.AlreadyConnected"};
constexpr const char* kPaths[] = {"/net/connman/iwd/0/3",
                                  "/org/freedesktop/NetworkManager/AccessPoint/1",
                                  "/org/freedesktop/NetworkManager/Devices/3",
                                  "/org/freedesktop/NetworkManager/Settings/1",
                                  "/",
                                  "/net/connman/service/wifi_0200000000aa_4c6162_managed_psk",
                                  "/net/connman/technology/wifi"};
constexpr char kDevicePath[] = "/net/connman/iwd/0/3";

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  std::string take(std::size_t length) {
    length = std::min(length, size_);
    std::string bytes(reinterpret_cast<const char*>(data_), length);
    data_ += length;
    size_ -= length;
    return bytes;
  }
  std::string text() {
    std::uint8_t selector = byte();
    if (selector < 0x80) return kWords[selector % countOf(kWords)];
    return take(selector & 0x3f);
  }
  // A path of the table, or below its first entry a network's element of
  // hex and a type (0x40), or raw text (from 0x80).
  std::string path() {
    std::uint8_t selector = byte();
    if (selector >= 0x80) return take(selector & 0x3f);
    std::string path = kPaths[selector % countOf(kPaths)];
    if ((selector & 0x40) != 0) {
      static constexpr char kHex[] = "0123456789abcdef";
      std::string element;
      for (char c : take(byte() & 0x3f)) {
        element += kHex[static_cast<unsigned char>(c) >> 4];
        element += kHex[static_cast<unsigned char>(c) & 0xf];
      }
      path = std::string(kDevicePath) + "/" + element + "_" + (byte() & 1 ? "open" : "psk");
    }
    return path;
  }
  template <class T>
  T number() {
    T value{};
    std::string bytes = take(sizeof value);
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The length of the complete type at the start of `signature`; 0 if none.
std::size_t completeType(const char* signature) {
  char c = signature[0];
  if (c == '\0') return 0;
  if (c == 'a') {
    std::size_t inner = completeType(signature + 1);
    return inner == 0 ? 0 : inner + 1;
  }
  if (c == '(' || c == '{') {
    const char close = c == '(' ? ')' : '}';
    std::size_t at = 1;
    while (signature[at] != close) {
      std::size_t inner = completeType(signature + at);
      if (inner == 0) return 0;
      at += inner;
    }
    return at + 1;
  }
  return std::strchr("ybnqiuxtdsogvh", c) != nullptr ? 1 : 0;
}

int appendValue(sd_bus_message* m, Input& in, const std::string& type, int depth);

int appendContents(sd_bus_message* m, Input& in, const std::string& types, int depth) {
  for (std::size_t at = 0; at < types.size();) {
    std::size_t length = completeType(types.c_str() + at);
    if (length == 0) return -EINVAL;
    if (int r = appendValue(m, in, types.substr(at, length), depth); r < 0) return r;
    at += length;
  }
  return 0;
}

int appendValue(sd_bus_message* m, Input& in, const std::string& type, int depth) {
  if (depth > 8) return -E2BIG;
  const char c = type[0];
  switch (c) {
    case 'a': {
      const std::string element = type.substr(1);
      if (element == "y") {
        std::string bytes = in.take(in.byte() % 40);
        return sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
      }
      const unsigned count = in.byte() % 8;
      int r = sd_bus_message_open_container(m, 'a', element.c_str());
      for (unsigned i = 0; i < count && r >= 0; ++i) r = appendValue(m, in, element, depth + 1);
      return r < 0 ? r : sd_bus_message_close_container(m);
    }
    case 'v': {
      std::uint8_t selector = in.byte();
      const std::string contents =
          selector >= 0xf0 ? in.text() : kVariantTypes[selector % countOf(kVariantTypes)];
      if (completeType(contents.c_str()) != contents.size()) return -EINVAL;
      int r = sd_bus_message_open_container(m, 'v', contents.c_str());
      if (r >= 0) r = appendValue(m, in, contents, depth + 1);
      return r < 0 ? r : sd_bus_message_close_container(m);
    }
    case '(':
    case '{': {
      const std::string inner = type.substr(1, type.size() - 2);
      int r = sd_bus_message_open_container(m, c == '(' ? 'r' : 'e', inner.c_str());
      if (r >= 0) r = appendContents(m, in, inner, depth + 1);
      return r < 0 ? r : sd_bus_message_close_container(m);
    }
    case 's':
    case 'g': {
      std::string text = in.text();
      return sd_bus_message_append_basic(m, c, text.c_str());
    }
    case 'o': {
      std::string path = in.path();
      return sd_bus_message_append_basic(m, 'o', path.c_str());
    }
    case 'y': {
      std::uint8_t value = in.byte();
      return sd_bus_message_append_basic(m, c, &value);
    }
    case 'b': {
      int value = in.byte() & 1;
      return sd_bus_message_append_basic(m, c, &value);
    }
    case 'n':
    case 'q': {
      std::uint16_t value = in.number<std::uint16_t>();
      return sd_bus_message_append_basic(m, c, &value);
    }
    case 'i':
    case 'u': {
      std::uint32_t value = in.number<std::uint32_t>();
      return sd_bus_message_append_basic(m, c, &value);
    }
    case 'x':
    case 't': {
      std::uint64_t value = in.number<std::uint64_t>();
      return sd_bus_message_append_basic(m, c, &value);
    }
    case 'd': {
      double value = in.number<double>();
      return sd_bus_message_append_basic(m, c, &value);
    }
    default:
      return -EINVAL;  // file descriptors are not among the services' answers
  }
}

// A bus that never connects anywhere: enough for sd-bus to make messages.
sd_bus* messageBus() {
  static sd_bus* bus = [] {
    sd_bus* made = nullptr;
    int fds[2];
    require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) == 0);
    require(sd_bus_new(&made) >= 0);
    require(sd_bus_set_fd(made, fds[0], fds[0]) >= 0);
    require(sd_bus_start(made) >= 0);
    return made;
  }();
  return bus;
}

bool rewound(sd_bus_message* m) { return sd_bus_message_rewind(m, 1) >= 0; }

void readAccessPoints(sd_bus_message* m) {
  wlan::dbus::Properties properties;
  if (!rewound(m) || wlan::dbus::readProperties(m, &properties) < 0) return;
  wlan::nm::AccessPointRecord ap;
  if (!wlan::nm::readAccessPoint(properties, &ap)) return;
  require(ap.ssid.size() <= kMaxSsidLength);
  const std::string flags = wlan::nm::securityFlags(ap);
  require(!wlan::wpa::describeOffers(flags).empty());
  for (const wlan::wpa::ProfileSecurity& profile :
       {wlan::wpa::ProfileSecurity{true, false}, wlan::wpa::ProfileSecurity{false, true}}) {
    std::optional<std::string> other = wlan::wpa::otherOffers({flags}, profile);
    require(other.has_value() != wlan::wpa::offers(flags, profile));
  }
  const std::vector<wlan::nm::AccessPointRecord> aps = {ap, ap};
  std::vector<AvailableNetwork> networks = wlan::nm::availableNetworks(aps);
  require(networks.size() <= 1);
  for (const AvailableNetwork& network : networks) {
    require(network.signalQuality <= 100);
    std::vector<BssEntry> entries = wlan::nm::accessPointsOf(aps, network.ssid, kBssTypeAny);
    require(entries.size() == 2);
  }
  if (const std::uint32_t* reason = properties.get<std::uint32_t>("State")) {
    require(!wlan::nm::deviceReasonName(*reason).empty());
    require(!wlan::nm::activeReasonName(*reason).empty());
  }
}

void readPaths(sd_bus_message* m) {
  wlan::dbus::Strings paths;
  if (!rewound(m) || wlan::dbus::readObjectPaths(m, &paths) < 0) return;
  for (const std::string& path : paths) {
    if (auto id = wlan::connman::parseWifiIdentifier(path.substr(path.rfind('/') + 1))) {
      require(id->hidden == id->ssid.empty() && id->ssid.size() <= kMaxSsidLength);
    }
    const std::string parent = path.substr(0, path.rfind('/'));
    for (const std::string& device : {std::string(kDevicePath), parent}) {
      if (auto network = wlan::iwd::parseNetworkPath(device, path)) {
        require(!network->ssid.empty() && network->ssid.size() <= kMaxSsidLength);
        require(!network->type.empty());
        require(wlan::iwd::ssidHex(network->ssid).size() == network->ssid.size() * 2);
      }
    }
  }
}

void readConnection(sd_bus_message* m) {
  wlan::nm::ConnectionSections sections;
  if (rewound(m)) (void)wlan::nm::readConnection(m, &sections);
}

void readManagedObjects(sd_bus_message* m) {
  std::vector<wlan::iwd::DeviceObject> devices;
  std::vector<std::string> known;
  if (!rewound(m) || !wlan::iwd::readManagedObjects(m, &devices, &known)) return;
  for (const wlan::iwd::DeviceObject& device : devices) {
    require(!device.name.empty() && !device.path.empty());
  }
  for (const std::string& path : known) {
    if (auto network = wlan::iwd::parseNetworkPath("/net/connman/iwd", path)) {
      require(!network->ssid.empty() && network->ssid.size() <= kMaxSsidLength);
    }
  }
}

void readConnmanLists(sd_bus_message* m) {
  std::vector<wlan::connman::TechnologyRecord> technologies;
  if (rewound(m)) (void)wlan::connman::readTechnologies(m, &technologies);
  std::vector<wlan::connman::ServiceRecord> services;
  if (!rewound(m) || !wlan::connman::readWifiServices(m, &services)) return;
  for (const wlan::connman::ServiceRecord& service : services) {
    require(service.path.starts_with(wlan::connman::kServicePathPrefix));
    require(service.id.address.size() == 12 && !service.id.security.empty());
    require(service.id.hidden == service.id.ssid.empty());
    require(service.id.ssid.size() <= kMaxSsidLength);
  }
}

void readVariant(sd_bus_message* m) {
  wlan::dbus::Value value;
  if (rewound(m)) (void)wlan::dbus::readValue(m, &value);
}

void readError(Input& in) {
  const std::string name = in.text();
  const std::string message = in.text();
  sd_bus_error error{};
  int r = sd_bus_error_set(&error, name.c_str(), message.c_str());
  wlan::dbus::BusError failure = wlan::dbus::BusError::from(&error, r < 0 ? r : -EIO);
  (void)failure.accessDenied();
  (void)failure.serviceGone();
  (void)failure.timedOut();
  (void)failure.result();
  require(!failure.text().empty());
  sd_bus_error_free(&error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  std::uint8_t selector = in.byte();
  const std::string signature =
      selector >= 0xf0 ? in.text() : kSignatures[selector % countOf(kSignatures)];
  sd_bus_message* m = nullptr;
  require(sd_bus_message_new_signal(messageBus(), &m, "/", "org.example.Fuzz", "Reply") >= 0);
  if (appendContents(m, in, signature, 0) >= 0 && sd_bus_message_seal(m, 1, 0) >= 0) {
    readAccessPoints(m);
    readPaths(m);
    readConnection(m);
    readManagedObjects(m);
    readConnmanLists(m);
    readVariant(m);
  }
  sd_bus_message_unref(m);
  readError(in);
  return 0;
}
