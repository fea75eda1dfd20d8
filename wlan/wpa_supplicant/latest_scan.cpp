// SPDX-License-Identifier: MIT
#include "wlan/wpa_supplicant/latest_scan.h"

#include <cstdio>
#include <string>

namespace wlan::wpa {

namespace {

// More access points than any scan holds: a supplicant that lists more is
// answering garbage.
constexpr std::size_t kMaxAccessPoints = 4096;

}  // namespace

ResultCode LatestScan::read(std::vector<BssRecord>* records, bool mayReuse) {
  // Attached before the read, the monitor hears of any change after it.
  bool watched = monitor_.attach(true) && monitor_.drain();
  if (watched && mayReuse && knownValid_ && !monitor_.heard()) {
    *records = known_;
    return kSuccess;
  }
  monitor_.forgetHeard();
  knownValid_ = false;
  records->clear();
  char mask[32];
  std::snprintf(mask, sizeof mask, " MASK=0x%x", kBssFieldMask);
  // By id range rather than BSS NEXT-<id>: an entry that expires between
  // two requests leaves no hole, and one reply carries many entries.
  for (long long from = 0;;) {
    std::string reply;
    std::string command = "BSS RANGE=" + std::to_string(from) + "-" + mask;
    if (ResultCode result = channel_.ask(command, "BSS", &reply); result != kSuccess) {
      return result;
    }
    auto batch = parseBssBatch(reply);
    if (!batch) return channel_.unreadable("BSS");
    for (BssRecord& record : batch->records) {
      if (record.id < from) return channel_.unreadable("BSS");
      from = static_cast<long long>(record.id) + 1;
      records->push_back(std::move(record));
    }
    if (batch->last) break;
    if (records->size() > kMaxAccessPoints) return channel_.unreadable("BSS");
  }
  // An event during the read may come from a change it half saw.
  if (watched && monitor_.drain() && !monitor_.heard()) {
    known_ = *records;
    knownValid_ = true;
  }
  return kSuccess;
}

}  // namespace wlan::wpa
