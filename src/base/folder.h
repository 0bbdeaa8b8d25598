// A folder handle: a folder opened once and its children reached relative to
// it, so that a walk cannot be led elsewhere by a name changed between two
// steps. No step follows a link (on Windows any reparse point), and a file
// is opened only for reading, without blocking (a FIFO), and kept only if it
// is a regular file. One file per system (folder_posix.cpp,
// folder_windows.cpp).
//
// A child's `name` is one element of a path, as the listing gives it.
// Errors are the system's, "<op> <where>: <message>", where `where` is the
// caller's name for the file or folder; a file that is no regular file is
// the plain error "not a regular file".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"

namespace qm {

// An entry of a folder as its listing reports it.
struct FolderEntry {
  enum class Kind { folder, link, other };  // a link: also a junction or mount point

  std::string name;  // UTF-8
  Kind kind = Kind::other;
  // Nanoseconds since 1970-01-01 UTC, where the listing gives it (Windows);
  // elsewhere ask the folder (Folder::modified).
  std::optional<std::int64_t> modified;
};

// A regular file open for reading and the size the file system reports.
struct RegularFile {
  UniqueFile file;
  std::int64_t size = 0;
};

class Folder {
 public:
  struct Handle;  // the system's, defined in each system's file

  // The folder `path`. A final link is never followed: POSIX refuses it,
  // Windows opens the reparse point itself.
  static Result<Folder> Open(const std::string& path);

  Folder(Folder&&) noexcept;
  Folder& operator=(Folder&&) noexcept;
  ~Folder();

  // The child folder `name`, known to the caller as `where`. Nothing when
  // the child is a link that the system opened all the same (Wine opens
  // through a host's symbolic link even when asked not to).
  Result<std::optional<Folder>> openFolder(const std::string& name, std::string_view where) const;
  // The child file `name` for reading.
  Result<RegularFile> openFile(const std::string& name, std::string_view where) const;
  // Every entry but "." and "..", in byte order of their names. An entry
  // that vanishes while the listing looks it up is left out. A handle is
  // listed once.
  Result<std::vector<FolderEntry>> list(std::string_view where) const;
  // The child's modification time in nanoseconds since 1970-01-01 UTC, a
  // link's own; `where` names the child. Times beyond the 64-bit range wrap.
  Result<std::int64_t> modified(const std::string& name, std::string_view where) const;

 private:
  explicit Folder(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
};

// The file `path` for reading, as Folder::openFile: a link is refused, not
// followed (fs.h OpenRegularFile follows links).
Result<RegularFile> OpenRegularFileNoFollow(const std::string& path);

}  // namespace qm
