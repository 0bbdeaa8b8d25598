// POSIX path rules: "/" is the only separator and there are no volume names.
#include "base/path.h"

namespace qm::detail {

bool IsSeparator(char c) { return c == '/'; }

std::size_t VolumeLength(std::string_view) { return 0; }

}  // namespace qm::detail

namespace qm {

std::string DirName(const std::string& path) {
  auto end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? "." : "/";
  auto slash = path.find_last_of('/', end);
  if (slash == std::string::npos) return ".";
  auto keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

std::string BaseName(const std::string& path) {
  auto sep = path.find_last_of('/');
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace qm
