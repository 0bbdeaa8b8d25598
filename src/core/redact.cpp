/*
 * Redacts an error's text in two steps. First, replacingPaths swaps each path the error itself
 * marks, whole. Then replaceAll cuts every remaining occurrence of each given name, longest name
 * first.
 */
#include "core/redact.h"

#include <algorithm>
#include <vector>

namespace qm {
namespace {

std::string replaceAll(std::string text, std::string_view name, std::string_view with) {
  // The search resumes just past the inserted text, so a replacement that contains the name is
  // never matched again. An empty name would never advance, which is why RedactDetail skips empty
  // names.
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + with.size())) {
    text.replace(at, name.size(), with);
  }
  return text;
}

}  // namespace

std::string RedactDetail(const Error& error, std::span<const std::string> names) {
  std::vector<std::string_view> sorted;
  for (const auto& n : names) {
    if (!n.empty()) sorted.push_back(n);
  }
  std::ranges::sort(sorted, [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

  std::string out = error.words().replacingPaths([&](std::string_view path) {
    const bool named = std::ranges::find(sorted, path) != sorted.end();
    return std::string(named ? kRedactedName : kRedactedPath);
  });
  for (auto n : sorted) out = replaceAll(std::move(out), n, kRedactedName);
  return out;
}

}  // namespace qm
