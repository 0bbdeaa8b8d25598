// Where a simulator folder may live: strictly inside the user's temporary
// folder, with no symbolic link anywhere on its path.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "simulator/camera.h"

namespace qm::simulator {
namespace {

namespace fs = std::filesystem;

const char* const kNotTemporary = "simulated camera must be a child of a temporary directory";

fs::path clean(const fs::path& p) {
  fs::path out = p.lexically_normal();
  if (out.has_filename() || out == out.root_path()) return out;
  return out.parent_path();  // drop a trailing separator
}

// The relative path from `base` to `p`, if `p` lies strictly inside `base`.
std::optional<fs::path> strictly_inside(const fs::path& p, const fs::path& base) {
  const fs::path rel = p.lexically_relative(base);
  if (rel.empty() || rel == "." || rel.is_absolute()) return std::nullopt;
  const auto first = *rel.begin();
  if (first == "..") return std::nullopt;
  return rel;
}

}  // namespace

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

std::string DefaultRoot() { return (fs::path(TempDir()) / "quellmark-fw-debug-v3").string(); }

Result<std::string> temporaryPath(const std::string& path) {
  std::error_code ec;
  fs::path p = clean(fs::absolute(path, ec));
  if (ec) return fail(Error::plain(kNotTemporary));
  const fs::path temp = clean(fs::absolute(TempDir(), ec));
  if (ec) return fail(Error::plain(kNotTemporary));
  const fs::path resolved = fs::canonical(temp, ec);
  if (ec) return fail(Error::plain(kNotTemporary));

  if (auto rel = strictly_inside(p, temp)) p = resolved / *rel;
  if (!strictly_inside(p, resolved)) return fail(Error::plain(kNotTemporary));

  for (fs::path part = p;; part = part.parent_path()) {
    struct stat st{};
    if (::lstat(part.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(Error::from_errno(errno, "lstat", part.string()));
    } else if (S_ISLNK(st.st_mode)) {
      return fail(Error::plain("simulator path contains a symbolic link"));
    }
    if (part == part.parent_path()) break;
  }
  return p.string();
}

}  // namespace qm::simulator
