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
  // The same, with a terminal of its own (a pseudo-terminal, its controlling
  // terminal and standard input) and standard error on a pipe of its own:
  // what it writes on the terminal itself is in terminalOutput(), its
  // standard output alone in output(), its standard error in errors().
  struct AtATerminal {};
  RunningProgram(std::vector<std::string> command,
                 const std::map<std::string, std::string>& environment, AtATerminal);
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
  const std::string& terminalOutput() const { return screen_; }
  const std::string& errors() const { return err_; }

  // At a terminal: waits (bounded) until `text` has appeared on it since
  // the last wait that found its text; false if it did not.
  bool awaitOnTerminal(const std::string& text, int timeoutMs = 60000);
  // At a terminal: whether it echoes what is typed now.
  bool echoes() const;
  // At a terminal: waits (bounded) until it no longer echoes; false if it
  // still does.
  bool awaitEchoOff(int timeoutMs = 60000);
  // At a terminal: waits (bounded) until it no longer echoes, then types
  // `secret` and a newline, as a person types a password only once it
  // does not show; false, nothing typed, if the echo stayed on.
  bool typeUnseen(const std::string& secret, int timeoutMs = 60000);
  // Waits (bounded) until it has closed its output (and at a terminal its
  // errors) as it ends; false if it did not. Typed input reaches a program
  // at a terminal only once the terminal has passed it on, so there
  // waitUntilIdle right after type() may still see it waiting for it.
  bool awaitEnd(int timeoutMs = 60000);
  // At a terminal: types the interrupt character (Ctrl-C).
  void interrupt() { type("\x03"); }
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
  int toProgram_ = -1;  // a pipe, or the terminal's master side
  int fromProgram_ = -1;
  int terminal_ = -1;  // the program's side of its terminal, kept to ask it
  int errorsFrom_ = -1;
  std::size_t seen_ = 0;  // where awaitOnTerminal looks from
  std::string screen_;
  std::string err_;
  long readCall_ = -2;  // read(2)'s number as the kernel sees the program; -1: not known
  bool cannotLook_ = false;
  bool outputEnded_ = false;
  bool errorsEnded_ = false;
  std::string out_;
  std::string why_;
};

}  // namespace testing_support
