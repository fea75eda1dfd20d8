// SPDX-License-Identifier: MIT
#include "client/startup.h"

#include <cstdio>

#include "client/client_state.h"
#include "client/console.h"

ClientState clientState;

namespace {

constexpr std::uint32_t kClientVersion = 1;
constexpr int kDescriptionCharacters = 10;

bool failStartup(const char* message, ResultCode result) {
  std::printf(message, static_cast<int>(result));
  waitForCharacter();
  return false;
}

}  // namespace

bool startClient() {
  std::printf("Wi-Fi Connection from user application\n");
  ResultCode result = WlanOpenHandle(kClientVersion, nullptr, &clientState.negotiatedVersion,
                                     &clientState.clientHandle);
  std::printf("\nConnecting to Native Wi-Fi.........");
  if (result != kSuccess) return failStartup("Error code %d, could not create Handle!", result);
  std::printf("Handle created!");

  std::printf("\nListing interfaces.................");
  result = WlanEnumInterfaces(clientState.clientHandle, nullptr, &clientState.interfaceList);
  if (result != kSuccess) {
    return failStartup("Error code %d could not capture Interface List!", result);
  }
  std::printf("Interface List Retrieved!");
  const InterfaceInfoList& interfaces = *clientState.interfaceList;
  for (std::uint32_t i = 0; i < interfaces.itemCount; ++i) {
    std::printf("\nInterface %d:", static_cast<int>(i));
    // Ten units whatever the description's length; "%c" writes each unit's low byte.
    for (int k = 0; k < kDescriptionCharacters; ++k) {
      std::printf("%c", interfaces.items[i].description[k]);
    }
  }
  if (interfaces.itemCount == 0) {
    std::printf("\nNo wireless interface found!");
    waitForCharacter();
    return false;
  }
  clientState.chosenInterface = &interfaces.items[0].identifier;

  std::printf("\nListing wireless networks..........");
  result = WlanGetAvailableNetworkList(clientState.clientHandle, clientState.chosenInterface, 0,
                                       nullptr, &clientState.networkList);
  if (result != kSuccess) {
    return failStartup("Error code %d could not capture Interface List!\n", result);
  }
  std::printf("SSID of wireless network obtained!\n");
  return true;
}
