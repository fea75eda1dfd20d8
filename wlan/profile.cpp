// SPDX-License-Identifier: MIT
#include "wlan/profile.h"

#include <cstring>
#include <initializer_list>
#include <pugixml.hpp>
#include <utility>

namespace wlan {

namespace {

// Longer than any document a WPA-PSK profile needs; a bound on what is parsed.
constexpr std::size_t kMaxDocumentUnits = 64 * 1024;
constexpr std::size_t kMaxProfileNameBytes = 255;

ProfileCheck refuse(ReasonCode reason, std::string fault) { return {reason, std::move(fault)}; }

// XML 1.0 allows no control characters but tab, line feed and carriage return.
bool isXmlChar(unsigned c) { return c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// pugixml hands out UTF-8; the document's characters are all ISO-8859-1, so
// each decodes to one byte. A character reference beyond that range (or to a
// control character) cannot be an SSID or passphrase byte.
bool utf8ToLatin1(const char* text, std::string* bytes) {
  bytes->clear();
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    unsigned c = *p++;
    if (c >= 0x80) {
      if ((c & 0xE0) != 0xC0 || (*p & 0xC0) != 0x80) return false;
      c = ((c & 0x1F) << 6) | (*p++ & 0x3F);
      if (c < 0x80 || c > 0xFF) return false;
    }
    if (!isXmlChar(c)) return false;
    bytes->push_back(static_cast<char>(c));
  }
  return true;
}

// The only child element of that name; null when it is missing or repeated.
pugi::xml_node only(pugi::xml_node parent, const char* name) {
  pugi::xml_node first = parent.child(name);
  if (!first || first.next_sibling(name)) return {};
  return first;
}

pugi::xml_node path(pugi::xml_node node, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    node = only(node, name);
    if (!node) break;
  }
  return node;
}

std::string joined(std::initializer_list<const char*> names) {
  std::string text;
  for (const char* name : names) {
    if (!text.empty()) text += '/';
    text += name;
  }
  return text;
}

}  // namespace

Profile& Profile::operator=(const Profile& other) {
  if (this != &other) {
    // Assigned over, the old passphrase would stay past the new one's end,
    // or in a block freed for a longer one.
    wipe(passphrase);
    ProfileFields::operator=(other);
  }
  return *this;
}

Profile::~Profile() { wipe(passphrase); }

namespace {

template <typename Text>
void wipeStorage(Text& secret) {
  secret.resize(secret.capacity());  // within the storage it has: never moves
  volatile auto* units = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) units[i] = 0;
  secret.clear();
}

// The document's text, wiped on every way out of the parse.
struct WipedOnExit {
  std::string text;
  ~WipedOnExit() { wipe(text); }
};

}  // namespace

void wipe(std::string& secret) { wipeStorage(secret); }
void wipe(std::u16string& secret) { wipeStorage(secret); }

ProfileCheck parseProfile(const char16_t* document, Profile* profile) {
  // Measured first, so that the text the passphrase goes into is allocated
  // once and no block holding part of it is freed along the way.
  std::size_t bytes = 0;
  for (const char16_t* unit = document; *unit != 0; ++unit) {
    if (static_cast<std::size_t>(unit - document) == kMaxDocumentUnits) {
      return refuse(kReasonNotWellFormed, "the profile document is too long");
    }
    if (*unit > 0xFF || !isXmlChar(*unit)) {
      return refuse(kReasonNotWellFormed,
                    "the profile document holds a character an XML document cannot hold");
    }
    bytes += *unit < 0x80 ? 1 : 2;
  }
  // pugixml parses the text where it lies (no copy of its own to free), as
  // UTF-8: each ISO-8859-1 unit as its code point.
  WipedOnExit utf8;
  utf8.text.reserve(bytes);
  for (const char16_t* unit = document; *unit != 0; ++unit) {
    if (*unit < 0x80) {
      utf8.text.push_back(static_cast<char>(*unit));
    } else {
      utf8.text.push_back(static_cast<char>(0xC0 | (*unit >> 6)));
      utf8.text.push_back(static_cast<char>(0x80 | (*unit & 0x3F)));
    }
  }

  // No end-of-line normalisation: SSID bytes must come back exactly as sent.
  constexpr unsigned kOptions = pugi::parse_cdata | pugi::parse_escapes |
                                pugi::parse_wconv_attribute | pugi::parse_ws_pcdata_single;
  pugi::xml_document xml;
  pugi::xml_parse_result parsed =
      xml.load_buffer_inplace(utf8.text.data(), utf8.text.size(), kOptions, pugi::encoding_utf8);
  if (!parsed) {
    return refuse(
        kReasonNotWellFormed,
        std::string("the profile document is not well-formed XML (") + parsed.description() + ")");
  }

  pugi::xml_node root = xml.document_element();
  std::size_t elements = 0;
  for (pugi::xml_node node : xml.children()) elements += node.type() == pugi::node_element;
  if (elements != 1 || std::strcmp(root.name(), "WLANProfile") != 0) {
    return refuse(kReasonInvalidSchema, "the profile's root element is not WLANProfile");
  }
  if (std::strcmp(root.attribute("xmlns").value(), kProfileNamespaceV1) != 0) {
    return refuse(kReasonInvalidSchema, "WLANProfile is not in the WLAN profile namespace");
  }

  // Reads the text of a required element, or says which is missing.
  ProfileCheck missing;
  auto text = [&](std::initializer_list<const char*> names) -> const char* {
    pugi::xml_node node = path(root, names);
    if (!node) {
      if (missing.reason == 0) {
        missing = refuse(kReasonInvalidSchema, "the profile needs exactly one " + joined(names));
      }
      return "";
    }
    return node.child_value();
  };
  auto is = [](const char* value, const char* expected) {
    return std::strcmp(value, expected) == 0;
  };

  Profile result;
  const char* name = text({"name"});
  const char* ssid = text({"SSIDConfig", "SSID", "name"});
  const char* connectionType = text({"connectionType"});
  const char* authentication = text({"MSM", "security", "authEncryption", "authentication"});
  const char* encryption = text({"MSM", "security", "authEncryption", "encryption"});
  const char* keyType = text({"MSM", "security", "sharedKey", "keyType"});
  const char* keyMaterial = text({"MSM", "security", "sharedKey", "keyMaterial"});
  if (missing.reason != 0) return missing;

  if (!utf8ToLatin1(name, &result.name) || result.name.empty() ||
      result.name.size() > kMaxProfileNameBytes) {
    return refuse(kReasonInvalidProfileName, "the profile name is empty, too long or not text");
  }
  if (!utf8ToLatin1(ssid, &result.ssid) || result.ssid.empty() ||
      result.ssid.size() > kMaxSsidLength) {
    return refuse(kReasonInvalidSsid, "the profile's SSID must be 1 to 32 bytes");
  }
  if (pugi::xml_node hidden = path(root, {"SSIDConfig", "nonBroadcast"})) {
    if (!is(hidden.child_value(), "true") && !is(hidden.child_value(), "false")) {
      return refuse(kReasonInvalidSchema, "nonBroadcast must be true or false");
    }
    result.nonBroadcast = is(hidden.child_value(), "true");
  }
  if (pugi::xml_node mode = path(root, {"connectionMode"})) {
    if (!is(mode.child_value(), "auto") && !is(mode.child_value(), "manual")) {
      return refuse(kReasonInvalidSchema, "connectionMode must be auto or manual");
    }
    result.autoConnect = is(mode.child_value(), "auto");
  }
  if (!is(connectionType, "ESS")) {
    return refuse(kReasonInvalidSchema, "only ESS (infrastructure) profiles are supported");
  }
  if (!is(authentication, "WPAPSK") && !is(authentication, "WPA2PSK")) {
    return refuse(kReasonUnsupportedSecurity, "authentication must be WPAPSK or WPA2PSK");
  }
  result.authentication = authentication;
  if (!is(encryption, "AES")) return refuse(kReasonUnsupportedSecurity, "encryption must be AES");
  if (pugi::xml_node oneX = path(root, {"MSM", "security", "authEncryption", "useOneX"});
      oneX && !is(oneX.child_value(), "false")) {
    return refuse(kReasonUnsupportedSecurity, "802.1X is not supported with a pre-shared key");
  }
  if (!is(keyType, "passPhrase"))
    return refuse(kReasonUnsupportedSecurity, "keyType must be passPhrase");
  if (pugi::xml_node isProtected = path(root, {"MSM", "security", "sharedKey", "protected"});
      isProtected && !is(isProtected.child_value(), "false")) {
    return refuse(kReasonUnsupportedSecurity,
                  "protected (encrypted) key material is not supported");
  }

  std::size_t length = std::strlen(keyMaterial);
  bool printable = true;
  for (std::size_t i = 0; i < length; ++i) {
    printable = printable && keyMaterial[i] >= 0x20 && keyMaterial[i] <= 0x7E;
  }
  if (length < 8 || length > 63 || !printable) {
    return refuse(kReasonInvalidKeyMaterial,
                  "the passphrase must be 8 to 63 printable ASCII characters");
  }
  result.passphrase.assign(keyMaterial, length);

  if (profile != nullptr) *profile = result;
  return {};
}

bool profileNameBytes(const char16_t* wide, std::string* name) {
  name->clear();
  for (; *wide != 0; ++wide) {
    if (*wide > 0xFF) return false;
    name->push_back(static_cast<char>(*wide));
  }
  return true;
}

std::string documentToUtf8(const char16_t* document) {
  // Sized first: a document with a passphrase leaves no copy in a block freed
  // while it grows.
  std::size_t bytes = 0;
  for (const char16_t* unit = document; *unit != 0; ++unit) {
    bytes += *unit < 0x80 ? 1 : *unit < 0x800 ? 2 : 3;
  }
  std::string utf8;
  utf8.reserve(bytes);
  for (const char16_t* unit = document; *unit != 0; ++unit) {
    unsigned c = *unit;
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

}  // namespace wlan
