// SPDX-License-Identifier: MIT
#include "wlan/lists.h"

#include <utility>

namespace wlan {

InterfaceInfo interfaceInfo(const Guid& identifier, const std::string& description) {
  InterfaceInfo info{};
  info.identifier = identifier;
  for (std::size_t i = 0; i < description.size() && i + 1 < kInterfaceDescriptionUnits; ++i) {
    info.description[i] = static_cast<unsigned char>(description[i]);
  }
  return info;
}

template <class List, class Item>
struct ListArena::Kept : ListArena::Block {
  std::vector<Item> items;
  List list{};
};

template <class List, class Item>
List* ListArena::keepAs(std::vector<Item> items) {
  auto block = std::make_unique<Kept<List, Item>>();
  block->items = std::move(items);
  List& list = block->list;
  list.itemCount = static_cast<std::uint32_t>(block->items.size());
  if constexpr (requires { list.items; }) {
    list.items = block->items.data();
  } else {
    list.entries = block->items.data();
  }
  blocks_.push_back(std::move(block));
  return &list;
}

InterfaceInfoList* ListArena::keep(std::vector<InterfaceInfo> items) {
  return keepAs<InterfaceInfoList>(std::move(items));
}

AvailableNetworkList* ListArena::keep(std::vector<AvailableNetwork> items) {
  return keepAs<AvailableNetworkList>(std::move(items));
}

BssList* ListArena::keep(std::vector<BssEntry> items) { return keepAs<BssList>(std::move(items)); }

}  // namespace wlan
