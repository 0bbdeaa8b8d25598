// Lexical path cleaning, one walk for both systems: what differs is which
// characters separate and how long a volume name in front is
// (path_posix.cpp, path_windows.cpp).
#include "base/path.h"

#include <algorithm>

namespace qm {

// Walks the text once, copying each element and undoing one for each "..". For example, "a/b/../c"
// gives "a/c", "a/.." gives "." and an unrooted "../x" keeps its "..".
std::string CleanPath(std::string_view path) {
  const std::size_t vol = detail::VolumeLength(path);
  std::string out(path.substr(0, vol));
  // The volume part is copied raw, so its "/" (as in "//server/share") is rewritten here. Later
  // elements get the separator as they are appended.
  std::replace(out.begin(), out.end(), '/', kPathSeparator);
  const std::string_view rest = path.substr(vol);
  const bool rooted = !rest.empty() && detail::IsSeparator(rest[0]);
  if (rooted) out += kPathSeparator;
  const std::size_t floor0 = out.size();
  std::size_t dotdot = floor0;  // out[..dotdot] cannot be backed over
  std::size_t r = 0;
  const std::size_t n = rest.size();
  const auto ends_element = [&](std::size_t at) { return at == n || detail::IsSeparator(rest[at]); };
  while (r < n) {
    if (detail::IsSeparator(rest[r])) {
      ++r;
    } else if (rest[r] == '.' && ends_element(r + 1)) {
      ++r;
    } else if (rest[r] == '.' && rest[r + 1] == '.' && ends_element(r + 2)) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != kPathSeparator) --w;
        out.resize(w);
      } else if (!rooted) {
        if (out.size() != floor0) out += kPathSeparator;
        out += "..";
        dotdot = out.size();
      }
    } else {
      // A separator goes only between elements, never straight after the root or the volume name.
      if (out.size() != floor0) out += kPathSeparator;
      while (r < n && !detail::IsSeparator(rest[r])) out += rest[r++];
    }
  }
  return out.size() == vol ? out + "." : out;
}

// An empty dir gives name alone, and a dir already ending in a separator gets none added.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return detail::IsSeparator(dir.back()) ? dir + name : dir + kPathSeparator + name;
}

std::string_view LastPathElement(std::string_view path) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  while (path.size() > 1 && is_sep(path.back())) path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path.size() == 1 && is_sep(path[0])) return path;
  auto sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace qm
