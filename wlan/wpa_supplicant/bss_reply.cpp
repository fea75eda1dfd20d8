#include "wlan/wpa_supplicant/bss_reply.h"

#include <charconv>
#include <map>

#include "wlan/wlanapi.h"
#include "wlan/wpa_supplicant/reply_text.h"

namespace wlan::wpa {

namespace {

template <class Number>
bool readNumber(const std::string& text, int base, Number* value) {
  std::string_view digits = text;
  if (base == 16) {
    if (digits.rfind("0x", 0) != 0) return false;
    digits.remove_prefix(2);
  }
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value, base);
  return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

bool readBssid(const std::string& text, std::uint8_t (&bssid)[6]) {
  if (text.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    if (i < 5 && text[i * 3 + 2] != ':') return false;
    auto byte = hexToBytes(std::string_view(text).substr(i * 3, 2));
    if (!byte) return false;
    bssid[i] = static_cast<std::uint8_t>((*byte)[0]);
  }
  return true;
}

}  // namespace

std::optional<BssRecord> parseBss(std::string_view entry) {
  auto fields = parseFields(entry);
  if (!fields) return std::nullopt;
  auto field = [&](const char* name) -> const std::string* {
    auto it = fields->find(name);
    return it == fields->end() ? nullptr : &it->second;
  };
  const std::string* id = field("id");
  const std::string* bssid = field("bssid");
  const std::string* level = field("level");
  const std::string* capabilities = field("capabilities");
  const std::string* flags = field("flags");
  const std::string* ssidText = field("ssid");
  if (id == nullptr || bssid == nullptr || level == nullptr || capabilities == nullptr ||
      flags == nullptr || ssidText == nullptr) {
    return std::nullopt;
  }
  BssRecord record;
  if (!readNumber(*id, 10, &record.id) || record.id < 0 || !readBssid(*bssid, record.bssid) ||
      !readNumber(*level, 10, &record.level) ||
      !readNumber(*capabilities, 16, &record.capabilities)) {
    return std::nullopt;
  }
  std::optional<std::string> ssid = decodeEscaped(*ssidText);
  if (!ssid || ssid->size() > kMaxSsidLength) return std::nullopt;
  record.ssid = std::move(*ssid);
  record.flags = *flags;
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
