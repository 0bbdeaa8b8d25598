#include "base/report_file.h"

#include <cerrno>
#include <optional>
#include <random>

#include "base/atomic_replace.h"
#include "base/fs.h"

namespace qm {
namespace {

// Removes the temporary file on every way out; once it has taken the
// report's name there is nothing left to remove.
struct RemoveUnlessPlaced {
  std::string path;
  bool placed = false;
  ~RemoveUnlessPlaced() {
    if (!placed) (void)RemovePath(path);
  }
};

Result<std::pair<UniqueFile, std::string>> CreateBeside(const std::string& path) {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  const std::string stem = DirName(path) + "/." + BaseName(path) + "-";
  std::optional<Error> taken;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = stem + std::to_string(gen() % 1'000'000'000ULL) + ".tmp";
    auto file = CreateNewFile(temp, 0600);
    if (file) return std::pair{std::move(*file), std::move(temp)};
    if (!file.error().exists()) return fail(file.error());
    taken = file.error();
  }
  return fail(*taken);
}

}  // namespace

Status WriteReportFile(const std::string& path, std::string_view bytes) {
  if (auto there = LstatPath(path)) {
    if (there->link()) return fail(Error::fromErrno(ELOOP, "open", path));
    if (!there->regular()) return fail(Error::plain("open " + path + ": not a regular file"));
  } else if (!there.error().notFound()) {
    return fail(there.error());
  }

  auto created = CreateBeside(path);
  if (!created) return fail(Error::wrap("open " + path + ": ", created.error()));
  auto& [file, temp] = *created;
  RemoveUnlessPlaced guard{temp};
  Status st = WriteAll(file.get(), bytes, temp);
  if (st) st = SyncFile(file.get(), temp);
  Status closed = file.close(temp);
  if (!st) return st;
  if (!closed) return closed;
  // The old content or the new, never a part of it.
  if (auto replaced = ReplaceFileAtomically(temp, path); !replaced) return replaced;
  guard.placed = true;
  return {};
}

}  // namespace qm
