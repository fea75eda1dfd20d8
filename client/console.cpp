// SPDX-License-Identifier: MIT
#include "client/console.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "client/secret.h"

namespace {

void (*programEndHandler)() = nullptr;

// Standard input comes through a buffer of one byte that is the program's
// own: what was typed stays in the kernel until it is read, so no line read
// (a passphrase above all) is left behind in a stdio buffer, and the byte
// last read can be wiped.
char inputBuffer[1];
bool inputBufferSet = false;

// The next byte of input, or EOF at its end. A read that a signal broke off
// (a stop and a continue, say) is taken up again rather than taken for the
// end of the input.
int nextByte() {
  if (!inputBufferSet) {
    inputBufferSet = true;
    std::setvbuf(stdin, inputBuffer, _IOFBF, sizeof inputBuffer);
  }
  for (;;) {
    errno = 0;
    int c = std::getchar();
    if (c != EOF || errno != EINTR || !std::ferror(stdin)) return c;
    std::clearerr(stdin);
  }
}

// The next byte after white space; ends the program at the end of input.
int firstAfterWhiteSpace() {
  std::fflush(stdout);
  int c;
  do {
    c = nextByte();
  } while (c != EOF && std::isspace(c));
  if (c == EOF) endProgram();
  return c;
}

void discardRestOfLine() {
  int c;
  do {
    c = nextByte();
  } while (c != EOF && c != '\n');
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

NumberRead readNumber(std::int32_t* value) {
  int c = firstAfterWhiteSpace();
  bool negative = c == '-';
  if (c == '-' || c == '+') c = nextByte();
  if (!isDigit(c)) {
    if (c != '\n' && c != EOF) discardRestOfLine();
    return NumberRead::notNumber;
  }
  // Saturates well past the 32-bit range, so any run of digits is safe.
  std::int64_t magnitude = 0;
  for (; isDigit(c); c = nextByte()) {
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
  for (; c != EOF && c != '\n'; c = nextByte()) {
    if (n + 1 == size) {
      discardRestOfLine();
      wipeSecret(inputBuffer, sizeof inputBuffer);  // the line's last byte, or its newline
      wipeSecret(buffer, n);
      return LineRead::tooLong;
    }
    buffer[n++] = static_cast<char>(c);
  }
  if (c == '\n') {
    std::ungetc(c, stdin);  // the buffer holds the newline, still to be read
  } else {
    wipeSecret(inputBuffer, sizeof inputBuffer);  // the line's last byte
  }
  buffer[n] = '\0';
  *length = n;
  return LineRead::text;
}

void waitForCharacter() {
  std::fflush(stdout);
  nextByte();
}

void endProgram() {
  if (programEndHandler != nullptr) programEndHandler();
  std::exit(0);
}

void setProgramEndHandler(void (*handler)()) { programEndHandler = handler; }
