// Storage for the lists a service hands out. The platform's lists stay valid
// until the process ends (nobody releases them), so a service keeps each one
// here for as long as it lives.
#pragma once

#include <memory>
#include <vector>

#include "wlan/wlanapi.h"

namespace wlan {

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
