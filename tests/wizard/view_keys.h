// The keys of the page's own type of the view (the View typedef of
// frontend/state.js, as the updater packs it), in the order it lists them;
// an optional one is written [Name].
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "packed/packed_tree.h"

namespace qm {

inline std::vector<std::string> PageViewKeys() {
  auto script = packed::Frontend().read("state.js");
  if (!script) return {};
  const std::string text(script->text());
  const auto start = text.find("@typedef {object} View\n");
  if (start == std::string::npos) return {};
  const auto end = text.find("*/", start);
  const std::string block = text.substr(start, end - start);
  static const std::regex property(R"(@property \{[^}]*\} \[?(\w+))");
  std::vector<std::string> keys;
  for (std::sregex_iterator it(block.begin(), block.end(), property), last; it != last; ++it) {
    keys.push_back((*it)[1].str());
  }
  return keys;
}

}  // namespace qm
