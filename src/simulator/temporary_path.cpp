// Where a simulator folder may live: strictly inside the user's temporary
// folder, with no symbolic link anywhere on its path.
#include <filesystem>
#include <optional>

#include "base/fs.h"
#include "base/path.h"
#include "platform/folders.h"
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
std::optional<fs::path> strictlyInside(const fs::path& p, const fs::path& base) {
  const fs::path rel = p.lexically_relative(base);
  if (rel.empty() || rel == "." || rel.is_absolute()) return std::nullopt;
  const auto first = *rel.begin();
  if (first == "..") return std::nullopt;
  return rel;
}

}  // namespace

std::string DefaultRoot() { return (Utf8Path(platform::TempDir()) / "quellmark-fw-debug-v3").string(); }

Result<std::string> temporaryPath(const std::string& path) {
  std::error_code ec;
  fs::path p = clean(fs::absolute(Utf8Path(path), ec));
  if (ec) return fail(Error::plain(kNotTemporary));
  const fs::path temp = clean(fs::absolute(Utf8Path(platform::TempDir()), ec));
  if (ec) return fail(Error::plain(kNotTemporary));
  auto real = RealPath(temp.string());
  if (!real) return fail(Error::plain(kNotTemporary));
  const fs::path resolved = Utf8Path(*real);

  if (auto rel = strictlyInside(p, temp)) p = resolved / *rel;
  if (!strictlyInside(p, resolved)) return fail(Error::plain(kNotTemporary));

  for (fs::path part = p;; part = part.parent_path()) {
    auto st = LstatPath(part.string());
    if (!st) {
      if (!st.error().notFound()) return fail(st.error());
    } else if (st->link()) {
      return fail(Error::plain("simulator path contains a symbolic link"));
    }
    if (part == part.parent_path()) break;
  }
  return p.string();
}

}  // namespace qm::simulator
