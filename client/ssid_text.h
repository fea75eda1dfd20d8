// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "wlan/wlanapi.h"

// Room for an SSID's text and its terminator.
inline constexpr std::size_t kSsidTextBytes = kMaxSsidLength + 1;

// A network's SSID as 8-bit text: its bytes before the first zero byte, never
// more than the record's length (and never more than 32).
void ssidText(const SsidRecord& ssid, char (&text)[kSsidTextBytes]);

// Whether the SSID's text is the whole SSID: no zero byte within its length.
// A profile names its network by that text, so for any other SSID it would
// name another network, one whose SSID is the text.
bool ssidFitsText(const SsidRecord& ssid);

// Whether the profile document can hold every byte of the SSID: XML has no
// place for the control characters other than tab, line feed and carriage
// return, not even as character references, so the service would refuse a
// document naming it.
bool ssidFitsDocument(const SsidRecord& ssid);
