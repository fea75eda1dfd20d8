#include "client/console.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

void (*programEndHandler)() = nullptr;

// The next byte after white space; ends the program at the end of input.
int firstAfterWhiteSpace() {
  std::fflush(stdout);
  int c;
  do {
    c = std::getchar();
  } while (c != EOF && std::isspace(c));
  if (c == EOF) endProgram();
  return c;
}

void discardRestOfLine() {
  int c;
  do {
    c = std::getchar();
  } while (c != EOF && c != '\n');
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

NumberRead readNumber(std::int32_t* value) {
  int c = firstAfterWhiteSpace();
  bool negative = c == '-';
  if (c == '-' || c == '+') c = std::getchar();
  if (!isDigit(c)) {
    if (c != '\n' && c != EOF) discardRestOfLine();
    return NumberRead::notNumber;
  }
  // Saturates well past the 32-bit range, so any run of digits is safe.
  std::int64_t magnitude = 0;
  for (; isDigit(c); c = std::getchar()) {
    if (magnitude <= INT64_C(1) << 40) magnitude = magnitude * 10 + (c - '0');
  }
  if (c != EOF) std::ungetc(c, stdin);
  std::int64_t number = negative ? -magnitude : magnitude;
  if (number < INT32_MIN || number > INT32_MAX) return NumberRead::tooLarge;
  *value = static_cast<std::int32_t>(number);
  return NumberRead::number;
}

LineRead readLine(char* buffer, std::size_t size, std::size_t* length) {
  std::size_t n = 0;
  int c = firstAfterWhiteSpace();
  for (; c != EOF && c != '\n'; c = std::getchar()) {
    if (n + 1 == size) {
      discardRestOfLine();
      for (std::size_t i = 0; i < n; ++i) buffer[i] = '\0';
      return LineRead::tooLong;
    }
    buffer[n++] = static_cast<char>(c);
  }
  if (c == '\n') std::ungetc(c, stdin);
  buffer[n] = '\0';
  *length = n;
  return LineRead::text;
}

void waitForCharacter() {
  std::fflush(stdout);
  std::getchar();
}

void endProgram() {
  if (programEndHandler != nullptr) programEndHandler();
  std::exit(0);
}

void setProgramEndHandler(void (*handler)()) { programEndHandler = handler; }
