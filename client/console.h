// SPDX-License-Identifier: MIT
// Console input. Every read first flushes standard output, so a prompt
// without a newline is on the screen before the program waits. The end of
// input at any read ends the program (status 0).
#pragma once

#include <cstddef>
#include <cstdint>

enum class NumberRead {
  number,     // a decimal number that fits 32 bits
  tooLarge,   // decimal digits, but beyond a 32-bit integer
  notNumber,  // no number here: the rest of the line has been discarded
};

// Skips white space (newlines included), then reads an optional sign and
// decimal digits. What follows the digits stays in the input.
NumberRead readNumber(std::int32_t* value);

enum class LineRead {
  text,     // *length bytes in the buffer, zero-terminated
  tooLong,  // more than size - 1 bytes: the rest of the line has been discarded
};

// Skips white space (blank lines included), then takes every byte up to the
// end of the line. The newline itself stays in the input. Fit for a secret:
// the line is read byte by byte into `buffer` alone, and the input's own
// buffer is wiped after it.
LineRead readLine(char* buffer, std::size_t size, std::size_t* length);

// Waits for one character of input, and discards it.
void waitForCharacter();

// Ends the program with status 0.
[[noreturn]] void endProgram();

// For harnesses that run the dialogue in-process: called where the program
// would end the process; it must not return (for example, it throws).
void setProgramEndHandler(void (*handler)());
