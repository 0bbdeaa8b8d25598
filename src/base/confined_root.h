// A directory opened as a root. Every name used through it resolves beneath
// that directory only: a name that would leave it ("..", an absolute path,
// a symbolic link pointing outside) is refused. All single-file work on a
// card goes through one, so a card cannot redirect a write or a removal to
// somewhere else on the computer.
//
// Names are relative and use "/" between folders ("DCIM/DEMO_0001.JPG").
// Linux lets the kernel resolve them beneath the root (confined_root_linux.cpp);
// Windows walks them component by component from the root's handle and
// refuses every reparse point, drive, stream and device name on the way
// (confined_root_windows.cpp).
//
// The root and every file it hands out are closed on every way out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/read_back.h"

namespace qm {

class ConfinedRoot {
 public:
  // Opens `dir` as the root. Links in the path's parents are followed; a
  // final symbolic link only when `follow_final` is set.
  static Result<ConfinedRoot> Open(const std::string& dir, bool follow_final = true);

  ConfinedRoot(ConfinedRoot&&) = default;
  ConfinedRoot& operator=(ConfinedRoot&&) = default;

  // Status of `name` without following a final symbolic link.
  Result<FileInfo> Lstat(std::string_view name) const;
  // Opens an existing regular file for reading. It never waits on the way
  // (a FIFO swapped in for a file), and refuses a final symbolic link and
  // anything else that is not a regular file once opened ("not a regular
  // file").
  Result<UniqueFile> OpenRead(std::string_view name) const;
  // Opens a file as OpenRead does, to be read back from the device rather
  // than from the computer's cache (base/read_back.h): for reads that
  // verify what was written.
  Result<ReadBackFile> OpenReadBack(std::string_view name) const;
  // Creates a new file for writing only; fails with "exists" if it exists.
  Result<UniqueFile> CreateExclusive(std::string_view name, unsigned mode) const;
  // Creates a folder; fails with "exists" if the name exists.
  Status Mkdir(std::string_view name, unsigned mode) const;
  // Renames, replacing a file at `to`; then flushes the folder, which makes
  // the old name's removal and the new name durable, and only then the
  // renamed file under its new name, which on FAT gives the new entry its
  // size and first cluster. In this order no cut leaves both names on one
  // chain of clusters (a removal of the old name would then free what the
  // new one uses): at worst the new name is empty. Linux refuses a final
  // link at `from`.
  Status Rename(std::string_view from, std::string_view to) const;
  // Removes a file (not a folder).
  Status Remove(std::string_view name) const;
  // The entries of the folder `name` ("." for the root), in directory order.
  Result<std::vector<std::string>> List(std::string_view name = ".") const;
  // Flushes the root's own directory, so that the names created, renamed
  // and removed in it so far survive a power cut.
  Status Sync() const;
  // Status of the root's own directory, opened through the root.
  Result<FileInfo> StatSelf() const;

  const std::string& path() const { return path_; }
  // `name` beneath the root as a path, for messages.
  std::string where(std::string_view name) const;

 private:
  ConfinedRoot(UniqueFile dir, std::string path) : dir_(std::move(dir)), path_(std::move(path)) {}

  UniqueFile dir_;
  std::string path_;
};

}  // namespace qm
