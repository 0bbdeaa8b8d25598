// Lexical path cleaning with the Windows rules: "/" and "\" both separate,
// and a volume name stays in front.
#include "base/path.h"

#include <algorithm>

namespace qm {
namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string CleanPath(std::string_view path) {
  std::size_t vol = 0;
  if (path.size() >= 2 && path[1] == ':') {
    vol = 2;
  } else if (path.size() >= 3 && is_sep(path[0]) && is_sep(path[1]) && !is_sep(path[2])) {
    vol = 2;
    for (int part = 0; part < 2 && vol < path.size(); ++part) {
      if (part == 1) ++vol;
      while (vol < path.size() && !is_sep(path[vol])) ++vol;
    }
  }
  std::string out(path.substr(0, vol));
  std::replace(out.begin(), out.end(), '/', '\\');
  const std::string_view rest = path.substr(vol);
  const bool rooted = !rest.empty() && is_sep(rest[0]);
  if (rooted) out += '\\';
  const std::size_t floor0 = out.size();
  std::size_t dotdot = floor0;  // out[..dotdot] cannot be backed over
  std::size_t r = 0;
  const std::size_t n = rest.size();
  while (r < n) {
    if (is_sep(rest[r])) {
      ++r;
    } else if (rest[r] == '.' && (r + 1 == n || is_sep(rest[r + 1]))) {
      ++r;
    } else if (rest[r] == '.' && rest[r + 1] == '.' && (r + 2 == n || is_sep(rest[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '\\') --w;
        out.resize(w);
      } else if (!rooted) {
        if (out.size() != floor0) out += '\\';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != floor0) out += '\\';
      while (r < n && !is_sep(rest[r])) out += rest[r++];
    }
  }
  return out.size() == vol ? out + "." : out;
}

}  // namespace qm
