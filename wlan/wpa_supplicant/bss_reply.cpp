// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/bss_reply.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "wlan/wlanapi.h"
#include "wlan/wpa_supplicant/reply_text.h"

namespace wlan::wpa {

namespace {

template <class Number>
bool readNumber(std::string_view digits, int base, Number* value) {
  if (base == 16) {
    if (digits.rfind("0x", 0) != 0) return false;
    digits.remove_prefix(2);
  }
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value, base);
  return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

bool readBssid(std::string_view text, std::uint8_t (&bssid)[6]) {
  if (text.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    if (i < 5 && text[i * 3 + 2] != ':') return false;
    auto byte = hexToBytes(text.substr(i * 3, 2));
    if (!byte) return false;
    bssid[i] = static_cast<std::uint8_t>((*byte)[0]);
  }
  return true;
}

// The fields an entry is read for, in place in the reply.
struct EntryFields {
  std::optional<std::string_view> id, bssid, level, capabilities, flags, ssid, age;

  std::optional<std::string_view>* named(std::string_view name) {
    if (name == "id") return &id;
    if (name == "bssid") return &bssid;
    if (name == "level") return &level;
    if (name == "capabilities") return &capabilities;
    if (name == "flags") return &flags;
    if (name == "ssid") return &ssid;
    if (name == "age") return &age;
    return nullptr;
  }
};

// As parseFields() reads an entry (every line "name=value", the last of a
// name counts), without building a map of its fields: under emulation the
// map's allocations were most of the time a start-up spent on the list.
std::optional<EntryFields> readEntry(std::string_view entry) {
  EntryFields fields;
  for (std::string_view line : splitLines(entry)) {
    if (line.empty()) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    if (auto* field = fields.named(line.substr(0, equals))) *field = line.substr(equals + 1);
  }
  return fields;
}

}  // namespace

std::optional<BssRecord> parseBss(std::string_view entry) {
  std::optional<EntryFields> fields = readEntry(entry);
  if (!fields || !fields->id || !fields->bssid || !fields->level || !fields->capabilities ||
      !fields->flags || !fields->ssid) {
    return std::nullopt;
  }
  BssRecord record;
  if (!readNumber(*fields->id, 10, &record.id) || record.id < 0 ||
      !readBssid(*fields->bssid, record.bssid) || !readNumber(*fields->level, 10, &record.level) ||
      !readNumber(*fields->capabilities, 16, &record.capabilities)) {
    return std::nullopt;
  }
  std::optional<std::string> ssid = decodeEscaped(*fields->ssid);
  if (!ssid || ssid->size() > kMaxSsidLength) return std::nullopt;
  record.ssid = std::move(*ssid);
  record.flags = *fields->flags;
  if (fields->age && (!readNumber(*fields->age, 10, &record.age) || record.age < 0)) {
    return std::nullopt;
  }
  return record;
}

std::optional<BssBatch> parseBssBatch(std::string_view reply) {
  BssBatch batch;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = reply.substr(start, end - start);
    if (line == "====" || line == "####") {
      auto record = parseBss(reply.substr(0, start));
      if (!record) return std::nullopt;
      batch.records.push_back(std::move(*record));
      reply.remove_prefix(end + 1);
      start = 0;
      if (line == "####") {
        batch.last = true;
        return reply.empty() ? std::optional<BssBatch>(std::move(batch)) : std::nullopt;
      }
    } else {
      start = end + 1;
    }
  }
  // Text after the last delimiter is an entry without its end.
  if (start != 0) return std::nullopt;
  if (batch.records.empty()) batch.last = true;
  return batch;
}

}  // namespace wlan::wpa
