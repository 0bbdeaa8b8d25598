// POSIX extras of the file layer (base/fs.h) for the *_posix.cpp and
// *_linux.cpp files, and the descriptor names that POSIX code uses.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"

namespace qm {

using UniqueFd = UniqueFile;

FileInfo FileInfoOf(const struct stat& st);

inline Status SyncFd(int fd, std::string_view what) { return SyncFile(fd, what); }
// Flushes a folder so that a rename or creation inside it is durable.
Status SyncDir(const std::string& dir);
// Every name in the folder open as `fd` but "." and "..", in directory
// order. Takes the descriptor over and closes it on every way out.
Result<std::vector<std::string>> ReadDirNames(UniqueFd fd, std::string_view what);

}  // namespace qm
