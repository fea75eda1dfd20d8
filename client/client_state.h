// SPDX-License-Identifier: MIT
// The program-wide state: what start-up obtained from the WLAN service and
// what the connect procedure last handed it. One instance, for the life of
// the process.
#pragma once

#include <cstdint>

#include "wlan/wlanapi.h"

struct ClientState {
  WlanHandle clientHandle;
  std::uint32_t negotiatedVersion;
  InterfaceInfoList* interfaceList;   // never refreshed or released
  const Guid* chosenInterface;        // entry 0 of interfaceList
  AvailableNetworkList* networkList;  // fetched once at start-up
  BssList* bssList;                   // the latest BSS query's result
  ConnectionParameters connectionParameters;
};

extern ClientState clientState;
