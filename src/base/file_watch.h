// A seam for tests that cut the power. When a watcher is installed, the file
// layer (fs.h), the confined root and the atomic replace tell it about every
// change they make to a file or a folder: first, so that it may refuse it
// (the device is gone; the change fails with the watcher's error), and again
// once the change has succeeded. The watcher sees the product's own calls,
// in their order, with the handles they use.
//
// The program itself never installs one; then each change costs one load of
// a pointer.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"

namespace qm {

// Where a name lives: `name` inside the open folder `folder`, or, when
// `folder` is kNoFile, `name` is a whole path.
struct FilePlace {
  NativeFile folder = kNoFile;
  std::string_view name;
};

struct FileChange {
  enum class Kind {
    create,  // `place` made as a new file; `file` is set once it is open
    write,   // `data` written to `file` at its position
    sync,    // `file` (a file or a folder) flushed to the device
    mode,    // permission bits of `file` changed
    rename,  // `place` renamed to `to`, replacing a file there
    remove,  // the file at `place` removed
    mkdir,   // a folder made at `place`
    reserve,    // room for `size` bytes set aside for `file`, its size unchanged
    read_back,  // `file` is about to be read from the device, past the computer's cache
  };
  Kind kind = Kind::create;
  NativeFile file = kNoFile;
  FilePlace place;
  FilePlace to;
  std::string_view data;
  std::int64_t size = 0;  // reserve
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Called before the change; an error stops it and is what the caller gets.
  virtual Status Before(const FileChange& change) = 0;
  // Called after the change succeeded.
  virtual void After(const FileChange& change) = 0;
};

// Installs `watcher` for the whole process (nullptr removes it). Not owned.
void WatchFileChanges(FileWatcher* watcher);
FileWatcher* FileChangeWatcher();

// Runs `change` between the watcher's two calls: `act` is the change itself.
template <typename Act>
auto WatchedChange(FileChange change, Act&& act) -> decltype(act(change)) {
  FileWatcher* w = FileChangeWatcher();
  if (w == nullptr) return act(change);
  if (auto refused = w->Before(change); !refused) return fail(refused.error());
  auto result = act(change);
  if (result) w->After(change);
  return result;
}

}  // namespace qm
