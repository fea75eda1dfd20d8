// SPDX-License-Identifier: MIT
// The WLAN profile document handed to the service: a fixed template with
// four values in place, built in fixed buffers with no allocation.
#pragma once

#include <cstddef>

inline constexpr std::size_t kProfileDocumentBytes = 1024;
inline constexpr std::size_t kWideProfileDocumentUnits = 2048;

// Fills `document` (of `size` bytes) from the profile name, the SSID text,
// the authentication value and the passphrase. The SSID text and the
// passphrase go in as XML character data. Returns false, leaving an empty
// document, when the result would not fit.
bool buildProfileDocument(const char* profileName, const char* ssidText, const char* authentication,
                          const char* passphrase, char* document, std::size_t size);

// Converts zero-terminated 8-bit text, terminator included, to wide text in
// `destination` of `units` code units. The 8-bit code page is ISO-8859-1, so
// every byte becomes the code unit of the same value and comes back
// unchanged. Returns the units written, or 0 (writing nothing) when the text
// does not fit.
std::size_t toWideText(const char* text, char16_t* destination, std::size_t units);
