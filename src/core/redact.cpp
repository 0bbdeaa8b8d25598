#include "core/redact.h"

#include <algorithm>
#include <vector>

namespace qm {
namespace {

bool pathStart(std::string_view rest) {
  if (rest.starts_with('/') || rest.starts_with("\\\\")) return true;
  const bool letter = rest.size() >= 3 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  return letter && rest[1] == ':' && (rest[2] == '\\' || rest[2] == '/');
}

// A path may follow a blank, a quote, a bracket or the ": " and "=" of a
// message; elsewhere a slash belongs to a word.
bool pathMayFollow(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '\'' || c == '(' || c == '[' || c == '=' || c == ':' ||
         c == ',';
}

bool pathEnds(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '\'' || c == ')' || c == ','; }

std::string replaceAll(std::string text, std::string_view name, std::string_view with) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + with.size())) {
    text.replace(at, name.size(), with);
  }
  return text;
}

}  // namespace

std::string RedactDetail(std::string_view text, std::span<const std::string> names) {
  std::vector<std::string_view> sorted;
  for (const auto& n : names) {
    if (!n.empty()) sorted.push_back(n);
  }
  std::ranges::sort(sorted, [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string named(text);
  for (auto n : sorted) named = replaceAll(std::move(named), n, kRedactedName);

  const std::string_view all(named);
  std::string out;
  out.reserve(named.size());
  for (std::size_t i = 0; i < all.size();) {
    const bool boundary = i == 0 || pathMayFollow(all[i - 1]);
    if (!boundary || !pathStart(all.substr(i))) {
      out += all[i++];
      continue;
    }
    out += kRedactedPath;
    // A quoted path runs to its closing quote; another to a blank, or to the
    // ": " that joins it to its reason.
    const char quote = i > 0 && (all[i - 1] == '"' || all[i - 1] == '\'') ? all[i - 1] : '\0';
    const auto ends = [&](std::size_t at) {
      if (quote != '\0') return all[at] == quote;
      return pathEnds(all[at]) || (all[at] == ':' && (at + 1 == all.size() || all[at + 1] == ' '));
    };
    while (i < all.size() && !ends(i)) ++i;
  }
  return out;
}

}  // namespace qm
