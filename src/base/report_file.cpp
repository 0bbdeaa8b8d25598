#include "base/report_file.h"

#include <cerrno>

#include "base/atomic_replace.h"
#include "base/fs.h"
#include "base/scope_exit.h"

namespace qm {
namespace {

// The report's temporary file, hidden beside it.
Result<std::pair<UniqueFile, std::string>> CreateBeside(const std::string& path) {
  return CreateTempFile(DirName(path) + "/." + BaseName(path) + "-", 1'000'000'000ULL, 100);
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
  // Removed on every way out; once it has taken the report's name there is
  // nothing left to remove.
  ScopeExit remove_temp([&temp] { (void)RemovePath(temp); });
  Status st = WriteAll(file.get(), bytes, temp);
  if (st) st = SyncFile(file.get(), temp);
  Status closed = file.close(temp);
  if (!st) return st;
  if (!closed) return closed;
  // The old content or the new, never a part of it.
  if (auto replaced = ReplaceFileAtomically(temp, path); !replaced) return replaced;
  remove_temp.release();
  return {};
}

}  // namespace qm
