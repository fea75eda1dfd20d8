// SPDX-License-Identifier: MIT
// empty_main: the least a C++ program linked as Debian links it (libstdc++
// with libm and libgcc_s, libc, the dynamic linker, bound at load as the
// program is) costs in resident memory. It does next to nothing: it holds
// a std::string, writes one line when it is running and waits for the end
// of its input, so that the benchmark reads its memory as it reads the
// programs' own (bench/scenario.sh: the floor below wifi-client's figure).
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  const std::string name = argc > 0 ? argv[0] : "empty_main";
  const std::string line = "running\n";
  if (::write(1, line.data(), line.size()) < 0) return 1;
  char byte = 0;
  while (::read(0, &byte, 1) > 0) {
  }
  return name.empty() ? 1 : 0;
}
