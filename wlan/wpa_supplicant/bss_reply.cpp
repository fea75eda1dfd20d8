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

// False when the element list is malformed before an SSID element is found;
// *ssid stays empty when there is none.
bool findSsidElement(std::string_view elements, std::optional<std::string>* ssid) {
  while (!elements.empty()) {
    if (elements.size() < 2) return false;
    unsigned id = static_cast<unsigned char>(elements[0]);
    std::size_t length = static_cast<unsigned char>(elements[1]);
    if (elements.size() < 2 + length) return false;
    if (id == 0) {
      if (length > kMaxSsidLength) return false;
      *ssid = std::string(elements.substr(2, length));
      return true;
    }
    elements.remove_prefix(2 + length);
  }
  return true;
}

}  // namespace

std::optional<BssRecord> parseBss(std::string_view reply) {
  auto fields = parseFields(reply);
  if (!fields) return std::nullopt;
  auto field = [&](const char* name) -> const std::string* {
    auto it = fields->find(name);
    return it == fields->end() ? nullptr : &it->second;
  };
  const std::string* id = field("id");
  const std::string* bssid = field("bssid");
  const std::string* level = field("level");
  const std::string* capabilities = field("capabilities");
  if (id == nullptr || bssid == nullptr || level == nullptr || capabilities == nullptr) {
    return std::nullopt;
  }
  BssRecord record;
  if (!readNumber(*id, 10, &record.id) || record.id < 0 || !readBssid(*bssid, record.bssid) ||
      !readNumber(*level, 10, &record.level) ||
      !readNumber(*capabilities, 16, &record.capabilities)) {
    return std::nullopt;
  }
  std::optional<std::string> ssid;
  if (const std::string* ie = field("ie")) {
    auto elements = hexToBytes(*ie);
    if (!elements || !findSsidElement(*elements, &ssid)) return std::nullopt;
  }
  if (!ssid) {
    const std::string* text = field("ssid");
    if (text == nullptr) return std::nullopt;
    ssid = decodeEscaped(*text);
    if (!ssid || ssid->size() > kMaxSsidLength) return std::nullopt;
  }
  record.ssid = std::move(*ssid);
  return record;
}

}  // namespace wlan::wpa
