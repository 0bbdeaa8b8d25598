/*
 * Each flag stores a pointer to the caller's bool or string, so those variables must stay alive
 * while parse runs. Parse writes through these pointers as it reads the arguments left to right,
 * and hands back the arguments after the last flag. Values are given as "-name=value", or for
 * string flags as the next argument.
 */
#include "updater/flags.h"
#include "base/ascii.h"

#include <algorithm>
#include <cctype>

namespace qm::updater {

void FlagSet::addBool(std::string name, bool* target, std::string help) {
  flags_.push_back(Flag{std::move(name), target, nullptr, std::move(help)});
}

void FlagSet::addString(std::string name, std::string* target, std::string help) {
  flags_.push_back(Flag{std::move(name), nullptr, target, std::move(help)});
}

const FlagSet::Flag* FlagSet::find(std::string_view name) const {
  auto it = std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return f.name == name; });
  return it == flags_.end() ? nullptr : &*it;
}

// Case-insensitive: "TRUE" and "F" are accepted, "yes" is not.
bool parseBool(std::string_view text, bool& out) {
  const std::string lower = AsciiLowered(text);
  if (lower == "1" || lower == "t" || lower == "true") {
    out = true;
    return true;
  }
  if (lower == "0" || lower == "f" || lower == "false") {
    out = false;
    return true;
  }
  return false;
}

FlagSet::Parsed FlagSet::parse(std::span<const std::string> args) const {
  Parsed result;
  auto malformed = [&](std::string problem) {
    result.outcome = Outcome::malformed;
    result.problem = std::move(problem);
    return result;
  };
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // Parsing stops at the first argument that is not a flag, so later flags land in rest:
    // {"-demo", "x", "-inspect"} sets only demo.
    if (arg.size() < 2 || arg[0] != '-') break;  // not a flag; "-" alone included
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // "--" ends the flags
      ++i;
      break;
    }
    std::string_view body = std::string_view(arg).substr(dashes);
    // Rejects "---x", "-=x" and "--=x".
    if (body.empty() || body[0] == '-' || body[0] == '=') return malformed("bad flag syntax: " + arg);
    ++i;
    std::string_view name = body;
    std::string_view value;
    bool has_value = false;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      has_value = true;
    }
    const Flag* flag = find(name);
    if (flag == nullptr) {
      // -h and -help ask for help only while no flag of that name is defined.
      if (name == "h" || name == "help") {
        result.outcome = Outcome::help;
        return result;
      }
      return malformed("flag provided but not defined: -" + std::string(name));
    }
    // A boolean never takes the next argument: "-demo false" sets demo and leaves "false" to end
    // the flags.
    if (flag->boolean != nullptr) {
      bool v = true;
      if (has_value && !parseBool(value, v)) {
        return malformed("invalid boolean value \"" + std::string(value) + "\" for -" + flag->name);
      }
      *flag->boolean = v;
      continue;
    }
    if (!has_value) {
      // The next argument is taken even if it starts with a dash.
      if (i >= args.size()) return malformed("flag needs an argument: -" + flag->name);
      value = args[i++];
    }
    *flag->text = std::string(value);
  }
  result.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return result;
}

std::string FlagSet::usage(std::string_view program) const {
  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const auto& f : flags_) {
    out += "  -" + f.name;
    if (f.text != nullptr) out += " string";
    out += "\n    \t" + f.help + "\n";
  }
  return out;
}

}  // namespace qm::updater
