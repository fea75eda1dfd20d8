// SPDX-License-Identifier: MIT
// A stand-in for one of wpa_supplicant's control sockets, for what a real
// supplicant will not show on demand (garbage, refusals, a given event, a
// death at a given point): it answers each request from a script on a thread
// of its own, sends the script's events to every attached monitor, and dies
// when the script says so, right after a reply or instead of one. Dying
// closes the socket and leaves its file, as the kernel does for a killed
// supplicant, before any further request is read, so that the client meets
// a dead supplicant at exactly that point.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

struct FakeReply {
  FakeReply(std::string reply = {}, std::vector<std::string> events = {}, bool silent = false)
      : reply(std::move(reply)), events(std::move(events)), silent(silent) {}
  static FakeReply none() { return {{}, {}, true}; }

  std::string reply;
  std::vector<std::string> events;  // sent after the reply
  bool silent;                      // no reply, no events
  bool dieAfter = false;            // then the supplicant is gone
};

class FakeSupplicant {
 public:
  // Gets every request but ATTACH and DETACH, on the supplicant's own thread.
  using Script = std::function<FakeReply(const std::string& command)>;

  FakeSupplicant(std::string socketPath, Script script);
  ~FakeSupplicant();  // stops, and removes the socket file
  FakeSupplicant(const FakeSupplicant&) = delete;
  FakeSupplicant& operator=(const FakeSupplicant&) = delete;

  bool ready() const { return ready_; }
  // Every request received (they may hold a key: never print them).
  std::vector<std::string> commands();
  // Whether `command` has come `times` times within `timeoutMs`, woken by
  // each request.
  bool awaitCommand(const std::string& command, int timeoutMs, long times = 1);
  // How often it closed its socket and bound a new one, as the supplicant
  // does when a reply cannot be sent (unread replies fill its buffer).
  int reopenings() const { return reopenings_; }

 private:
  void serve();

  std::string path_;
  Script script_;
  int socket_ = -1;
  int stop_[2] = {-1, -1};
  bool ready_ = false;
  std::mutex mutex_;
  std::condition_variable received_;
  std::vector<std::string> commands_;
  std::vector<sockaddr_un> monitors_;
  std::atomic<int> reopenings_{0};
  std::thread thread_;
};

// LIST_NETWORKS as the supplicant answers it for networks `lines` (each
// "id<TAB>ssid<TAB>bssid<TAB>flags", without line feed, in id order):
// `command` is LIST_NETWORKS or LIST_NETWORKS LAST_ID=<id>, and the reply
// is cut short between two of a line's fields when it would not fit in
// `replyBytes`, without a word, as older supplicants do.
FakeReply listNetworks(const std::vector<std::string>& lines, const std::string& command,
                       std::size_t replyBytes = 4096);

// One entry of the supplicant's scan results.
struct FakeBss {
  int id;
  std::string bssid;
  std::string ssid;  // its bytes
  int level;
  std::string capabilities;           // "0x0411"
  std::string flags;                  // "[WPA2-PSK-CCMP][ESS]"
  std::size_t extraElementBytes = 0;  // vendor elements after the SSID's
  int age = -1;                       // seconds since seen; -1: no age= line
};

// The supplicant's answer to a BSS request (FIRST, NEXT-<id>, ID-<id> or
// RANGE=<from>-, with MASK=<hex>) on scan results `table`, in id order:
// each asked-for field as print_bss_info writes it, the delimiters, and an
// entry that does not fit in `replyBytes` left out with all after it (for a
// single entry: an empty reply).
FakeReply bss(const std::vector<FakeBss>& table, const std::string& command,
              std::size_t replyBytes = 4096);

// A script for a supplicant that answers PING and nothing else correctly:
// every other request gets `answer`.
FakeSupplicant::Script answeringOnlyPing(std::string answer);

// A socket file nobody serves, as a supplicant killed before the client
// started leaves it.
bool leaveStaleSocket(const std::string& path);

}  // namespace testing_support
