// SPDX-License-Identifier: MIT
#include "client/connect.h"

#include <cstdio>
#include <cstring>

#include "client/client_state.h"
#include "client/console.h"
#include "client/profile_document.h"
#include "client/secret.h"
#include "client/ssid_text.h"
#include "terminal/echo.h"

namespace {

// The procedure's data lasts for the whole run; each attempt overwrites it.
std::int32_t networkNumber = 0;
char passphrase[32];
std::int32_t securityType = 0;
char authentication[30];
char profileName[30] = "User_Profile";
char profileDocument[kProfileDocumentBytes];
char16_t wideProfileDocument[kWideProfileDocumentUnits];
char16_t wideProfileName[128];
ReasonCode reasonCode;

// The passphrase and the documents that carry it are needed only until the
// service has the profile.
void forgetSecrets() {
  wipeSecret(passphrase, sizeof passphrase);
  wipeSecret(profileDocument, sizeof profileDocument);
  wipeSecret(wideProfileDocument, sizeof wideProfileDocument);
}

bool readNetworkNumber() {
  std::printf("\nEnter SSID number for the preferred network: ");
  return readNumber(&networkNumber) == NumberRead::number &&
         static_cast<std::uint32_t>(networkNumber) < clientState.networkList->itemCount;
}

bool readPassphrase() {
  std::printf("\nEnter the password: ");
  std::size_t length = 0;
  hideTyping();
  LineRead read = readLine(passphrase, sizeof passphrase, &length);
  showTyping();
  return read == LineRead::text;
}

bool readAuthentication() {
  std::printf("\nEnter security type:\n 1) WPAPSK 2) WPA2PSK\t");
  if (readNumber(&securityType) != NumberRead::number) return false;
  if (securityType == 1) {
    std::snprintf(authentication, sizeof authentication, "WPAPSK");
  } else if (securityType == 2) {
    std::snprintf(authentication, sizeof authentication, "WPA2PSK");
  } else {
    return false;
  }
  return true;
}

bool buildWideProfile(const AvailableNetwork& network) {
  char ssid[kSsidTextBytes];
  ssidText(network.ssid, ssid);
  std::memset(wideProfileDocument, 0, sizeof wideProfileDocument);
  return buildProfileDocument(profileName, ssid, authentication, passphrase, profileDocument,
                              sizeof profileDocument) &&
         toWideText(profileDocument, wideProfileDocument, kWideProfileDocumentUnits) != 0;
}

}  // namespace

void connectToNetwork() {
  if (!readNetworkNumber()) {
    std::printf("\nEnter valid choose");
    return;
  }
  const AvailableNetwork& network = clientState.networkList->items[networkNumber];
  // Refused as soon as it is chosen, like a number out of range, so no
  // passphrase is asked for a network that cannot be joined.
  if (!ssidFitsText(network.ssid)) {
    std::printf("\nThis network's SSID holds a zero byte, which a profile cannot carry");
    return;
  }
  if (!ssidFitsDocument(network.ssid)) {
    std::printf(
        "\nThis network's SSID holds a control character, which a profile document cannot hold");
    return;
  }
  if (!readPassphrase()) {
    std::printf("\nPassword too long, at most 31 characters");
    return;
  }
  if (!readAuthentication()) {
    forgetSecrets();
    std::printf("\nEnter valid choose");
    return;
  }
  if (!buildWideProfile(network)) {
    forgetSecrets();
    std::printf("\nCould not build the profile document");
    return;
  }

  ResultCode result = WlanSetProfile(clientState.clientHandle, clientState.chosenInterface, 0,
                                     wideProfileDocument, nullptr, true, nullptr, &reasonCode);
  forgetSecrets();
  // A refused profile must not lead to a connection: an older profile of the
  // same name, for another network, would be joined instead.
  if (result != kSuccess || reasonCode != 0) {
    std::printf("\nProfile refused by the WLAN service, error code %u, reason code %u",
                static_cast<unsigned>(result), static_cast<unsigned>(reasonCode));
    return;
  }
  std::printf("\nProfile set\n");
  toWideText(profileName, wideProfileName, sizeof wideProfileName / sizeof wideProfileName[0]);

  result =
      WlanGetNetworkBssList(clientState.clientHandle, clientState.chosenInterface, &network.ssid,
                            network.bssType, true, nullptr, &clientState.bssList);
  if (result != kSuccess) {
    std::printf("Could not obtain BSS list\n");
    return;
  }

  clientState.connectionParameters = {
      kConnectionModeProfile,      wideProfileName, nullptr, nullptr, network.bssType,
      kConnectionFlagHiddenNetwork};
  result = WlanConnect(clientState.clientHandle, clientState.chosenInterface,
                       &clientState.connectionParameters, nullptr);
  std::printf(result == kSuccess ? "Connected successfully\n" : "\nError connecting network");
  // The outcome is shown at once, not with the menu that follows.
  std::fflush(stdout);
}
