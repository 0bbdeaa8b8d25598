#include "base/command_line_quote.h"

namespace qm {

std::string QuoteArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes stand for themselves unless a quote follows: then each
    // is doubled and the quote escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows them too.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

Result<std::string> JoinCommandLine(std::string_view program, std::span<const std::string> args) {
  if (program.empty()) return fail(Error::plain("command line: no program"));
  if (program.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos) {
    return fail(Error::plain("command line: a program path cannot hold a quote or NUL"));
  }
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return fail(Error::plain("command line: an argument holds a NUL"));
    line += ' ';
    line += QuoteArgument(arg);
  }
  return line;
}

}  // namespace qm
