#include "base/report_file.h"

#include <cerrno>

#include "base/atomic_replace.h"
#include "base/fs.h"
#include "base/path.h"

namespace qm {
namespace {

// The report's temporary file, hidden beside it.
Result<std::pair<UniqueFile, std::string>> CreateBeside(const std::string& path) {
  // Built in steps: g++ 12 at -O3 warns falsely of overlapping copies in
  // "literal" + std::string&&.
  std::string hidden = ".";
  hidden += BaseName(path);
  hidden += '-';
  return CreateTempFile(JoinPath(DirName(path), hidden), 1'000'000'000ULL, 100);
}

}  // namespace

Status WriteReportFile(const std::string& path, std::string_view bytes) {
  if (auto there = LstatPath(path)) {
    if (there->link()) return fail(Error::fromErrno(ELOOP, "open", path));
    if (!there->regular()) return fail(Error::plain(OpText("open", path, "not a regular file")));
  } else if (!there.error().notFound()) {
    return fail(there.error());
  }

  auto created = CreateBeside(path);
  if (!created) return fail(Error::wrap(ErrorText("open ").path(path).add(": "), created.error()));
  return WriteFileAtomically(std::move(*created), path, bytes);
}

}  // namespace qm
