// SPDX-License-Identifier: MIT
#include "client/profile_document.h"

#include <cstdio>
#include <cstring>

#include "client/secret.h"

namespace {

constexpr char kTemplate[] =
    "<?xml version=\"1.0\"?>"
    "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
    "<name>%s</name>"
    "<SSIDConfig><SSID><name>%s</name></SSID><nonBroadcast>false</nonBroadcast></SSIDConfig>"
    "<connectionType>ESS</connectionType>"
    "<connectionMode>auto</connectionMode>"
    "<autoSwitch>false</autoSwitch>"
    "<MSM><security>"
    "<authEncryption>"
    "<authentication>%s</authentication>"
    "<encryption>AES</encryption>"
    "<useOneX>false</useOneX>"
    "<FIPSMode xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v2\">false</FIPSMode>"
    "</authEncryption>"
    "<sharedKey>"
    "<keyType>passPhrase</keyType>"
    "<protected>false</protected>"
    "<keyMaterial>%s</keyMaterial>"
    "</sharedKey>"
    "</security></MSM>"
    "</WLANProfile>";

// A 32-byte SSID or a 31-character passphrase, every byte an entity reference.
constexpr std::size_t kEscapedBytes = 32 * 5 + 1;

// Writes `text` as XML character data; false when it does not fit.
bool escapeCharacterData(const char* text, char* escaped, std::size_t size) {
  std::size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const char* piece = *p == '&' ? "&amp;" : *p == '<' ? "&lt;" : *p == '>' ? "&gt;" : nullptr;
    std::size_t length = piece != nullptr ? std::strlen(piece) : 1;
    if (n + length >= size) return false;
    if (piece != nullptr) {
      std::memcpy(escaped + n, piece, length);
    } else {
      escaped[n] = *p;
    }
    n += length;
  }
  escaped[n] = '\0';
  return true;
}

}  // namespace

bool buildProfileDocument(const char* profileName, const char* ssidText, const char* authentication,
                          const char* passphrase, char* document, std::size_t size) {
  char ssid[kEscapedBytes];
  char key[kEscapedBytes];
  bool built = false;
  if (escapeCharacterData(ssidText, ssid, sizeof ssid) &&
      escapeCharacterData(passphrase, key, sizeof key)) {
    int length = std::snprintf(document, size, kTemplate, profileName, ssid, authentication, key);
    built = length >= 0 && static_cast<std::size_t>(length) < size;
  }
  wipeSecret(key, sizeof key);
  if (!built && size > 0) wipeSecret(document, size);
  return built;
}

std::size_t toWideText(const char* text, char16_t* destination, std::size_t units) {
  std::size_t needed = std::strlen(text) + 1;
  if (needed > units) return 0;
  for (std::size_t i = 0; i < needed; ++i) {
    destination[i] = static_cast<unsigned char>(text[i]);
  }
  return needed;
}
