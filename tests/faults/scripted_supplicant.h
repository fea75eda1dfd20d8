// A wpa_supplicant control socket for fault injection: it answers each
// request from a script, sends the script's events to every attached
// monitor, and dies when the script says so, right after a reply or instead
// of one. Dying closes the socket and leaves its file, as the kernel does
// for a killed supplicant, before any further request is read, so that the
// client meets a dead supplicant at exactly that point.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace faults {

struct Answer {
  Answer(std::string reply = {}, std::vector<std::string> events = {})
      : reply(std::move(reply)), events(std::move(events)) {}
  static Answer none() {
    Answer answer;
    answer.silent = true;
    return answer;
  }

  std::string reply;
  std::vector<std::string> events;  // sent after the reply
  bool silent = false;              // no reply, no events
  bool dieAfter = false;            // then the supplicant is gone
};

class ScriptedSupplicant {
 public:
  // Gets every request but ATTACH and DETACH, on the supplicant's own thread.
  using Script = std::function<Answer(const std::string& command)>;

  ScriptedSupplicant(std::string socketPath, Script script);
  ~ScriptedSupplicant();  // stops, and removes the socket file
  ScriptedSupplicant(const ScriptedSupplicant&) = delete;
  ScriptedSupplicant& operator=(const ScriptedSupplicant&) = delete;

  bool ready() const { return ready_; }
  // Every request received (they may hold a key: never print them).
  std::vector<std::string> commands();

 private:
  void serve();

  std::string path_;
  Script script_;
  int socket_ = -1;
  int stop_[2] = {-1, -1};
  bool ready_ = false;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::vector<sockaddr_un> monitors_;
  std::thread thread_;
};

// A socket file nobody serves, as a supplicant killed before the client
// started leaves it.
bool leaveStaleSocket(const std::string& path);

}  // namespace faults
