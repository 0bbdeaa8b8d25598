// A small command-line flag parser.
//
// Flags take one or two leading dashes. A boolean flag is set by its name
// alone or takes "=value" (1, 0, t, f, true, false in any letter case); a
// string flag takes "=value" or the next argument. Parsing stops at the
// first argument that is not a flag ("-" alone counts as one) or after a
// lone "--". "-h" and "-help" ask for help unless defined.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::updater {

class FlagSet {
 public:
  void addBool(std::string name, bool* target, std::string help);
  void addString(std::string name, std::string* target, std::string help);

  enum class Outcome { ok, help, malformed };
  struct Parsed {
    Outcome outcome = Outcome::ok;
    std::string problem;            // set when malformed
    std::vector<std::string> rest;  // arguments after the flags
  };
  Parsed parse(std::span<const std::string> args) const;

  // Every flag with its help text, in definition order.
  std::string usage(std::string_view program) const;

 private:
  struct Flag {
    std::string name;
    bool* boolean = nullptr;
    std::string* text = nullptr;
    std::string help;
  };
  const Flag* find(std::string_view name) const;
  std::vector<Flag> flags_;
};

// Parses a boolean value; false when `text` is none of the accepted forms.
bool parseBool(std::string_view text, bool& out);

}  // namespace qm::updater
