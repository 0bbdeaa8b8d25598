// A directory opened as a root. Every name used through it resolves beneath
// that directory only: a name that would leave it ("..", an absolute path,
// a symbolic link pointing outside) is refused. All single-file work on a
// card goes through one, so a card cannot redirect a write or a removal to
// somewhere else on the computer.
//
// The root and every descriptor it hands out are closed on every way out.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/fs_posix.h"

namespace qm {

class ConfinedRoot {
 public:
  // Opens `dir` as the root. Links in the path's parents are followed; a
  // final symbolic link only when `follow_final` is set.
  static Result<ConfinedRoot> Open(const std::string& dir, bool follow_final = true);

  ConfinedRoot(ConfinedRoot&&) = default;
  ConfinedRoot& operator=(ConfinedRoot&&) = default;

  // Status of `name` without following a final symbolic link.
  Result<struct stat> Lstat(std::string_view name) const;
  // Opens an existing file for reading; a final symbolic link is refused.
  Result<UniqueFd> OpenRead(std::string_view name) const;
  // Creates a new file for writing only; fails with EEXIST if it exists.
  Result<UniqueFd> CreateExclusive(std::string_view name, unsigned mode) const;
  // Creates a folder; fails with EEXIST if the name exists.
  Status Mkdir(std::string_view name, unsigned mode) const;
  // Renames, replacing a file at `to`.
  Status Rename(std::string_view from, std::string_view to) const;
  // Removes a file (not a folder).
  Status Remove(std::string_view name) const;
  // The entries of the folder `name` ("." for the root), in directory order.
  Result<std::vector<std::string>> List(std::string_view name = ".") const;
  // Status of the root's own directory, opened through the root.
  Result<struct stat> StatSelf() const;

  const std::string& path() const { return path_; }

 private:
  ConfinedRoot(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // Opens the folder holding the last component of `name` beneath the root.
  Result<std::pair<UniqueFd, std::string>> parent_of(std::string_view name, std::string_view op) const;
  Result<UniqueFd> open_beneath(std::string_view name, int flags, unsigned mode, std::string_view op) const;

  UniqueFd fd_;
  std::string path_;
};

}  // namespace qm
