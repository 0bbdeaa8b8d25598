// Windows path rules: "/" and "\" both separate, and a volume name ("C:",
// "\\server\share") stays in front of a cleaned path.
#include "base/path.h"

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
