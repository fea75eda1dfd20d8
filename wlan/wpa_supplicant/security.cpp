// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/security.h"

#include <algorithm>
#include <vector>

namespace wlan::wpa {

namespace {

// One "[PROTO-KEYMGMT-CIPHERS...]" element of the flags.
struct Offer {
  std::string_view proto;  // WPA, WPA2 or RSN
  std::vector<std::string_view> keyManagement;
  std::vector<std::string_view> ciphers;
};

// The supplicant's pairwise cipher names; some hold a '-' themselves.
bool knownCipher(std::string_view name) {
  static constexpr std::string_view kCiphers[] = {"CCMP-256", "GCMP-256", "CCMP",   "GCMP",
                                                  "TKIP",     "NONE",     "WEP104", "WEP40"};
  return std::find(std::begin(kCiphers), std::end(kCiphers), name) != std::end(kCiphers);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t end; (end = text.find(separator)) != std::string_view::npos;) {
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  parts.push_back(text);
  return parts;
}

bool cipherList(std::string_view text, std::vector<std::string_view>* ciphers) {
  *ciphers = split(text, '+');
  return std::all_of(ciphers->begin(), ciphers->end(), knownCipher);
}

// Key managements and ciphers are each joined by '+', and the two lists by
// '-', which key management names hold too ("PSK-SHA256"): the ciphers are
// what follows the first '-' after which only cipher names come.
bool readOffer(std::string_view element, Offer* offer) {
  std::size_t dash = element.find('-');
  if (dash == std::string_view::npos) return false;
  offer->proto = element.substr(0, dash);
  if (offer->proto != "WPA" && offer->proto != "WPA2" && offer->proto != "RSN") return false;
  std::string_view rest = element.substr(dash + 1);
  constexpr std::string_view kPreauth = "-preauth";
  if (rest.size() > kPreauth.size() && rest.substr(rest.size() - kPreauth.size()) == kPreauth) {
    rest.remove_suffix(kPreauth.size());
  }
  for (std::size_t at = rest.find('-'); at != std::string_view::npos; at = rest.find('-', at + 1)) {
    if (at > 0 && cipherList(rest.substr(at + 1), &offer->ciphers)) {
      offer->keyManagement = split(rest.substr(0, at), '+');
      return true;
    }
  }
  return false;
}

// The flags' bracketed elements, in order.
std::vector<std::string_view> elements(std::string_view flags) {
  std::vector<std::string_view> found;
  for (std::size_t open; (open = flags.find('[')) != std::string_view::npos;) {
    std::size_t close = flags.find(']', open);
    if (close == std::string_view::npos) break;
    found.push_back(flags.substr(open + 1, close - open - 1));
    flags.remove_prefix(close + 1);
  }
  return found;
}

bool has(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string join(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::string_view name : names) {
    if (!text.empty()) text += '+';
    text += name;
  }
  return text;
}

}  // namespace

ProfileSecurity profileSecurity(std::string_view proto) {
  ProfileSecurity security;
  for (std::string_view word : split(proto, ' ')) {
    if (word == "WPA") security.wpa = true;
    if (word == "RSN" || word == "WPA2") security.rsn = true;
  }
  return security;
}

std::string describe(const ProfileSecurity& profile) {
  if (profile.wpa && profile.rsn) return "WPA-PSK or WPA2-PSK with AES";
  return profile.wpa ? "WPA-PSK with AES" : "WPA2-PSK with AES";
}

bool offers(std::string_view flags, const ProfileSecurity& profile) {
  for (std::string_view element : elements(flags)) {
    Offer offer;
    if (!readOffer(element, &offer)) continue;
    bool proto = offer.proto == "WPA" ? profile.wpa : profile.rsn;
    if (proto && has(offer.keyManagement, "PSK") && has(offer.ciphers, "CCMP")) return true;
  }
  return false;
}

std::string describeOffers(std::string_view flags) {
  std::string text;
  bool wep = false;
  for (std::string_view element : elements(flags)) {
    Offer offer;
    if (readOffer(element, &offer)) {
      if (!text.empty()) text += ", ";
      text.append(offer.proto).append("-").append(join(offer.keyManagement));
      text.append(" (").append(join(offer.ciphers)).append(")");
    } else if (element == "WEP") {
      wep = true;
    } else if (element.rfind("WPA", 0) == 0 || element.rfind("RSN-", 0) == 0) {
      // An offer of names this reader does not know: as the supplicant put it.
      if (!text.empty()) text += ", ";
      text.append(element);
    }
  }
  if (!text.empty()) return text;
  return wep ? "WEP" : "no security (open)";
}

std::optional<std::string> otherOffers(const std::vector<std::string>& flags,
                                       const ProfileSecurity& profile) {
  if (flags.empty()) return std::nullopt;
  // Each different offer once: access points of one network usually agree.
  std::vector<std::string> different;
  for (const std::string& each : flags) {
    if (offers(each, profile)) return std::nullopt;
    std::string text = describeOffers(each);
    if (std::find(different.begin(), different.end(), text) == different.end()) {
      different.push_back(std::move(text));
    }
  }
  std::string offered;
  for (const std::string& text : different) offered += (offered.empty() ? "" : "; ") + text;
  return offered;
}

}  // namespace wlan::wpa
