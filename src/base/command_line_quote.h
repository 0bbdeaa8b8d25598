// Windows command lines, built as text. A Windows program receives one
// command line and splits it itself (CommandLineToArgvW, the C runtime);
// these functions quote so that the split gives the arguments back
// unchanged. Plain text work, so it is tested everywhere.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qm {

// One argument as the split reads it back: as it is when it has no blank,
// tab, line break or quote and is not empty; else in quotes, a quote
// written \" and backslashes doubled only where a quote follows them.
std::string QuoteArgument(std::string_view arg);

// The program's path and its arguments as one command line. The program
// name is split by other rules (up to the next quote, no escapes), so it
// is always quoted and may not hold a quote. A NUL anywhere cannot be
// passed. Neither is ever written into the error's text, which names only
// the problem: arguments may carry secrets.
Result<std::string> JoinCommandLine(std::string_view program, std::span<const std::string> args);

}  // namespace qm
