// SPDX-License-Identifier: MIT
// Storage for the lists a service hands out. The platform's lists stay valid
// until the process ends (nobody releases them), so a service keeps each one
// here for as long as it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wlan/wlanapi.h"

namespace wlan {

// An interface's entry, with `description` (the name first: the client
// shows only a description's first ten units) cut to fit.
InterfaceInfo interfaceInfo(const Guid& identifier, const std::string& description);

class ListArena {
 public:
  InterfaceInfoList* keep(std::vector<InterfaceInfo> items);
  AvailableNetworkList* keep(std::vector<AvailableNetwork> items);
  BssList* keep(std::vector<BssEntry> items);

 private:
  struct Block {
    virtual ~Block() = default;
  };
  template <class List, class Item>
  struct Kept;
  template <class List, class Item>
  List* keepAs(std::vector<Item> items);

  std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace wlan
