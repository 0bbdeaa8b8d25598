// Windows path rules: "/" and "\" both separate, and a volume name ("C:",
// "\\server\share") stays in front of a cleaned path.
#include "base/path.h"

#include <algorithm>

#include "base/ascii.h"

namespace qm::detail {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t VolumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
    std::size_t vol = 2;
    for (int part = 0; part < 2 && vol < path.size(); ++part) {
      if (part == 1) ++vol;
      while (vol < path.size() && !IsSeparator(path[vol])) ++vol;
    }
    return vol;
  }
  return 0;
}

}  // namespace qm::detail

namespace qm {
namespace {

// Length of the volume name at the start of `path` as DirName and BaseName
// keep it: "C:" (a letter) or "\\server\share".
std::size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) {
    return 2;
  }
  if (path.size() >= 3 && detail::IsSeparator(path[0]) && detail::IsSeparator(path[1]) &&
      !detail::IsSeparator(path[2])) {
    std::size_t server_end = 2;
    while (server_end < path.size() && !detail::IsSeparator(path[server_end])) ++server_end;
    if (server_end + 1 >= path.size()) return path.size();
    std::size_t share_end = server_end + 1;
    while (share_end < path.size() && !detail::IsSeparator(path[share_end])) ++share_end;
    return share_end;
  }
  return 0;
}

}  // namespace

std::string DirName(const std::string& path) {
  const std::size_t vol = volumeLength(path);
  const std::string_view rest = std::string_view(path).substr(vol);
  const auto end = std::find_if(rest.rbegin(), rest.rend(), [](char c) { return !detail::IsSeparator(c); });
  if (end == rest.rend()) {
    if (rest.empty()) return vol > 0 ? path.substr(0, vol) : ".";
    return path.substr(0, vol + 1);  // the root of the volume
  }
  const std::size_t last = rest.size() - static_cast<std::size_t>(end - rest.rbegin()) - 1;
  std::size_t sep = last;
  while (sep > 0 && !detail::IsSeparator(rest[sep - 1])) --sep;
  if (sep == 0) return vol > 0 ? path.substr(0, vol) : ".";
  std::size_t keep = sep - 1;  // rest[keep] is a separator
  while (keep > 0 && detail::IsSeparator(rest[keep - 1])) --keep;
  if (keep == 0) return path.substr(0, vol + 1);
  return path.substr(0, vol + keep);
}

std::string BaseName(const std::string& path) {
  const std::size_t vol = volumeLength(path);
  const auto sep = path.find_last_of("/\\");
  if (sep == std::string::npos || sep < vol) return path.substr(vol);
  return path.substr(sep + 1);
}

}  // namespace qm
