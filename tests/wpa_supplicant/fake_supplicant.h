// A stand-in for one of wpa_supplicant's control sockets: a datagram socket
// that answers each request from a script, in a thread of its own, and sends
// the script's events to every attached monitor. For the faults a real
// supplicant will not show on demand: garbage, refusals, a given event.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct FakeReply {
  FakeReply(std::string reply = {}, std::vector<std::string> events = {}, bool silent = false)
      : reply(std::move(reply)), events(std::move(events)), silent(silent) {}

  std::string reply;                // sent back to the requester
  std::vector<std::string> events;  // then sent to every monitor
  bool silent;                      // send nothing at all
};

class FakeSupplicant {
 public:
  // Requests other than ATTACH and DETACH go to `script`. It runs on the
  // fake's thread.
  using Script = std::function<FakeReply(const std::string& command)>;
  FakeSupplicant(const std::string& socketPath, Script script);
  ~FakeSupplicant();  // stops answering and removes the socket
  FakeSupplicant(const FakeSupplicant&) = delete;
  FakeSupplicant& operator=(const FakeSupplicant&) = delete;

  bool ready() const { return socket_ >= 0; }
  // Every request received so far (they may hold a test key: never print them).
  std::vector<std::string> commands();

 private:
  void serve();

  std::string path_;
  Script script_;
  int socket_ = -1;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::vector<sockaddr_un> monitors_;
  std::thread thread_;
};

// A script for a supplicant that answers PING and nothing else correctly:
// every other request gets `answer`.
FakeSupplicant::Script answeringOnlyPing(std::string answer);

}  // namespace testing_support
