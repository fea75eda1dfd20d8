// SPDX-License-Identifier: MIT
// Runs a program as a person at the console would: scripted standard input,
// captured standard output and error, a clean environment, bounded time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, 0 when none did
  bool timedOut = false;
};

// The command line that starts a program built with the tests: on a cross
// build, through the emulator the tests themselves run under (nothing else
// would start a foreign binary, as no binfmt handler is assumed).
std::vector<std::string> builtProgram(const std::string& path);
// `words` as execve takes them: pointers into `words`, ended by a null one.
std::vector<char*> argumentVector(std::vector<std::string>& words);

// What a test does beside the running program (such as signalling it at a
// given point), on a thread of its own, given the program's process; the
// program is not reaped before it has returned.
using Alongside = std::function<void(pid_t)>;

// A program built with the tests (see builtProgram). The environment holds
// only PATH and `environment`.
ProgramRun runProgram(const std::string& path, const std::string& input,
                      const std::map<std::string, std::string>& environment, int timeoutMs = 20000,
                      const Alongside& alongside = {});
// The same for a command line; a first word without a slash is looked up in
// this process's PATH.
ProgramRun runCommand(const std::vector<std::string>& command, const std::string& input,
                      const std::map<std::string, std::string>& environment, int timeoutMs = 20000,
                      const Alongside& alongside = {});

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to `name` in the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
std::vector<std::string> lines(const std::string& text);

}  // namespace testing_support
