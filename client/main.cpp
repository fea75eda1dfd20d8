#include "client/arguments.h"
#include "client/entry.h"

int main(int argc, char** argv) {
  if (std::optional<int> status = answerArguments(argc, argv)) return *status;
  return runClient();
}
