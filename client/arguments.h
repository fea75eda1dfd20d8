// SPDX-License-Identifier: MIT
// The command line. The dialogue itself takes no arguments; `--help` and
// `--version` answer and end the program, anything else is refused.
#pragma once

#include <optional>

// Nothing when there are no arguments (the dialogue runs); otherwise the
// exit status, once the answer is on standard output (0) or the refusal on
// standard error (2).
std::optional<int> answerArguments(int argc, const char* const* argv);
