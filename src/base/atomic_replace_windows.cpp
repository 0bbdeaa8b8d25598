// Replacing a file on Windows: MoveFileExW replaces the old file in one
// step, and with write-through returns only once the move is on the disk.
#include "base/atomic_replace.h"
#include "base/file_watch.h"
#include "base/win32.h"

namespace qm {
namespace {

constexpr DWORD kReplaceWriteThrough = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;  // 9
static_assert(kReplaceWriteThrough == 9);

}  // namespace

Status ReplaceFileAtomically(const std::string& from, const std::string& to) {
  const std::string what = from + " " + to;
  auto wfrom = win::Widen(from, "rename");
  if (!wfrom) return fail(win::SystemError(static_cast<DWORD>(wfrom.error().sysCode()), "rename", what));
  auto wto = win::Widen(to, "rename");
  if (!wto) return fail(win::SystemError(static_cast<DWORD>(wto.error().sysCode()), "rename", what));
  const FileChange change{.kind = FileChange::Kind::rename, .place = {kNoFile, from}, .to = {kNoFile, to}};
  return WatchedChange(change, [&](FileChange&) -> Status {
    if (!::MoveFileExW(wfrom->c_str(), wto->c_str(), kReplaceWriteThrough)) {
      return fail(win::SystemError(::GetLastError(), "rename", what));
    }
    return {};
  });
}

}  // namespace qm
