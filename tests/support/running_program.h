// SPDX-License-Identifier: MIT
// A program started on pipes and looked at while it runs: what it printed,
// and its memory once it waits for input at a known point.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/memory_copies.h"

namespace testing_support {

class RunningProgram {
 public:
  // `command` as builtProgram gives it; the environment holds `environment`
  // alone. Standard error is this process's.
  RunningProgram(std::vector<std::string> command,
                 const std::map<std::string, std::string>& environment);
  ~RunningProgram();  // kills it
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Written to its standard input at once, so that it may read ahead of
  // what it has shown.
  void type(const std::string& input);

  enum class Wait {
    idle,
    ended,
    timedOut,
    cannotLook,  // a parent may not look into its child here
  };
  // Waits (bounded) until the program has read all that was typed and waits
  // for more: blocked reading its standard input, nothing left in the pipe.
  // Only more input moves it from there, so its memory holds still; text
  // it printed is no such point, as it goes on after a write. What it
  // printed until then is in output(); unless idle, why() says what it was
  // doing.
  Wait waitUntilIdle(int timeoutMs = 60000);
  const std::string& output() const { return out_; }
  const std::string& why() const { return why_; }

  // Copies of `secret` in its writable memory, in pieces of 4 bytes, one at
  // each byte: any part of a copy that stayed counts. Only when idle (else
  // it throws); `unreadable` says why where its memory cannot be read.
  Copies copiesInMemory(const std::string& secret);

  pid_t pid() const { return pid_; }

 private:
  void readOutput();
  // Empty when idle, else what the program is doing; sets cannotLook_.
  std::string activity();

  pid_t pid_ = -1;
  int toProgram_ = -1;
  int fromProgram_ = -1;
  long readCall_ = -2;  // read(2)'s number as the kernel sees the program; -1: not known
  bool cannotLook_ = false;
  bool outputEnded_ = false;
  std::string out_;
  std::string why_;
};

}  // namespace testing_support
