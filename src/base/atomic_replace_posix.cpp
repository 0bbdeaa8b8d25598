// Replacing a file on POSIX systems: rename() replaces the old file in
// one step; flushing the folder afterwards makes the new name durable.
#include <cerrno>
#include <cstdio>

#include "base/atomic_replace.h"
#include "base/file_watch.h"
#include "base/fs_posix.h"
#include "base/path.h"

namespace qm {

Status ReplaceFileAtomically(const std::string& from, const std::string& to) {
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return fail(Error::fromErrno(EINVAL, "rename", from));
  }
  const FileChange change{.kind = FileChange::Kind::rename, .place = {kNoFile, from}, .to = {kNoFile, to}};
  auto renamed = WatchedChange(change, [&](FileChange&) -> Status {
    if (std::rename(from.c_str(), to.c_str()) != 0) return fail(Error::fromErrno(errno, "rename", from + " " + to));
    return {};
  });
  if (!renamed) return renamed;
  return SyncDir(DirName(to));
}

}  // namespace qm
