// SPDX-License-Identifier: MIT
#include "client/menu.h"

#include <cstdio>

#include "client/client_state.h"
#include "client/connect.h"
#include "client/console.h"
#include "client/ssid_text.h"

void printNetworkList() {
  const AvailableNetworkList& networks = *clientState.networkList;
  for (std::uint32_t i = 0; i < networks.itemCount; ++i) {
    char ssid[kSsidTextBytes];
    ssidText(networks.items[i].ssid, ssid);
    std::printf("\nSSID %d: ", static_cast<int>(i));
    std::printf("%s", ssid);
    std::printf("  Signal strength: %d", static_cast<int>(networks.items[i].signalQuality));
  }
}

void disconnectNetwork() {
  if (WlanDisconnect(clientState.clientHandle, clientState.chosenInterface, nullptr) == kSuccess) {
    std::printf("\nDisconnected successfully");
  }
}

void runMenuLoop() {
  static std::int32_t menuChoice = 0;
  for (;;) {
    printNetworkList();
    std::printf(
        "\nEnter your choose:\n1) Connect to preferred network\n2) Disconnect from network\n3) "
        "Exit\n");
    // Anything but a number that fits 32 bits is an invalid choice, never a
    // repeat of the previous one.
    bool valid = readNumber(&menuChoice) == NumberRead::number;
    if (valid && menuChoice == 1) {
      connectToNetwork();
    } else if (valid && menuChoice == 2) {
      disconnectNetwork();
    } else if (valid && menuChoice == 3) {
      endProgram();
    } else {
      std::printf("Please enter valid choose\n");
    }
  }
}
