#include "wlan/stack_wipe.h"

#include <string.h>  // explicit_bzero

namespace wlan {

// Deeper than a profile's parse and store go, with the dynamic linker's
// frames under them.
constexpr unsigned kDepth = 16 * 1024;

[[gnu::noinline]] void wipeStackBelow() {
  char area[kDepth];
  explicit_bzero(area, sizeof area);
}

}  // namespace wlan
