// Replacing a file on Windows: MoveFileExW replaces the old file in one
// step, and with write-through returns only once the move is on the disk.
// A replace that another program holds up for a moment is tried again.
#include "base/atomic_replace.h"
#include "base/file_watch.h"
#include "base/win32.h"

namespace qm {
namespace {

constexpr DWORD kReplaceWriteThrough = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;  // 9
static_assert(kReplaceWriteThrough == 9);

// Another program that has the old file open without delete sharing (an
// antivirus, an indexer, a backup or sync tool looking at the journal just
// written) makes the replace fail for as long as it holds it, mostly some
// tens of milliseconds. Those errors are tried again, each time a little
// later (at most about 1.4 s in all), as SQLite does on Windows; any other
// error is reported at once.
constexpr int kReplaceRetries = 10;
constexpr DWORD kRetryStepMs = 25;

bool heldByAnother(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

}  // namespace

Status ReplaceFileAtomically(const std::string& from, const std::string& to) {
  const std::string what = from + " " + to;
  auto wfrom = win::Widen(from, "rename");
  if (!wfrom) return fail(win::SystemError(static_cast<DWORD>(wfrom.error().sysCode()), "rename", what));
  auto wto = win::Widen(to, "rename");
  if (!wto) return fail(win::SystemError(static_cast<DWORD>(wto.error().sysCode()), "rename", what));
  const FileChange change{.kind = FileChange::Kind::rename, .place = {kNoFile, from}, .to = {kNoFile, to}};
  return WatchedChange(change, [&](FileChange&) -> Status {
    for (int retry = 0;; ++retry) {
      if (::MoveFileExW(wfrom->c_str(), wto->c_str(), kReplaceWriteThrough)) return {};
      const DWORD code = ::GetLastError();
      if (!heldByAnother(code) || retry == kReplaceRetries) return fail(win::SystemError(code, "rename", what));
      ::Sleep(kRetryStepMs * static_cast<DWORD>(retry + 1));
    }
  });
}

}  // namespace qm
