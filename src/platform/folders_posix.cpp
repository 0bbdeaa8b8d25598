#include <cstdlib>

#include "platform/folders.h"

namespace qm::platform {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string trimmed(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

Result<std::string> UserConfigDir() {
  // A relative XDG value is invalid by the base-directory rules and ignored.
  if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/') return trimmed(xdg);
  if (std::string home = env("HOME"); !home.empty()) return JoinPath(trimmed(home), ".config");
  return fail(Error::plain("neither $XDG_CONFIG_HOME nor $HOME are defined"));
}

std::string TempDir() {
  std::string dir = env("TMPDIR");
  return dir.empty() ? "/tmp" : trimmed(dir);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace qm::platform
