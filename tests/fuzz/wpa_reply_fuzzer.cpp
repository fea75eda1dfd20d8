// SPDX-License-Identifier: MIT
// The readers of wpa_supplicant's replies, on arbitrary text. A zero byte
// separates replies, so that one input can be a whole scan of BSS replies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "wlan/wpa_supplicant/bss_reply.h"
#include "wlan/wpa_supplicant/reply_text.h"
#include "wlan/wpa_supplicant/scan_results.h"
#include "wlan/wpa_supplicant/security.h"

namespace {

using namespace wlan::wpa;

void require(bool condition) {
  if (!condition) std::abort();
}

void readReply(std::string_view reply, std::vector<BssRecord>* scan) {
  (void)isOk(reply);
  if (auto number = parseNumber(reply)) require(*number >= 0);
  (void)parseFields(reply);
  (void)parseNetworkList(reply);
  (void)decodeStringValue(reply);
  (void)decodeEscaped(reply);
  if (auto bytes = hexToBytes(reply)) require(bytesToHex(*bytes).size() == reply.size());
  require(hexToBytes(bytesToHex(reply)) == std::string(reply));
  if (auto batch = parseBssBatch(reply)) {
    for (const BssRecord& record : batch->records) {
      require(record.id >= 0 && record.ssid.size() <= kMaxSsidLength);
      require(!describeOffers(record.flags).empty());
      (void)offers(record.flags, profileSecurity(record.flags));
      scan->push_back(record);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<BssRecord> scan;
  for (std::size_t end; !text.empty(); text.remove_prefix(end == text.size() ? end : end + 1)) {
    end = std::min(text.find('\0'), text.size());
    readReply(text.substr(0, end), &scan);
  }

  std::vector<AvailableNetwork> networks = availableNetworks(scan);
  require(networks.size() <= scan.size());
  for (const AvailableNetwork& network : networks) {
    require(network.ssid.length >= 1 && network.ssid.length <= kMaxSsidLength &&
            network.signalQuality <= 100);
    for (std::uint32_t bssType : {network.bssType, kBssTypeAny}) {
      std::vector<BssEntry> points = accessPointsOf(scan, network.ssid, bssType);
      require(!points.empty());
      for (const BssEntry& point : points) require(point.linkQuality <= 100);
    }
  }
  return 0;
}
