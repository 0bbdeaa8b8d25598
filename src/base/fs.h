// The engine's file layer: an owning file handle, a file's status, and the
// few path operations the engine needs, behind one interface for every
// system (fs_posix.cpp, fs_windows.cpp).
//
// Errors are the system's, unchanged (errno or a Win32 code with its text),
// so that callers can tell "does not exist" and "exists" apart.
// Permission modes apply on POSIX systems; on Windows a new file or folder
// takes the access rules inherited from its folder, and modes are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/unique_owner.h"

namespace qm {

// The system's handle of an open file or folder.
#ifdef _WIN32
using NativeFile = void*;  // HANDLE
inline constexpr NativeFile kNoFile = nullptr;
#else
using NativeFile = int;  // descriptor
inline constexpr NativeFile kNoFile = -1;
#endif

struct FileHandleTraits {
  using Handle = NativeFile;
  static constexpr NativeFile none() { return kNoFile; }
  // CreateFileW fails with INVALID_HANDLE_VALUE, open() with -1.
  static NativeFile adopt(NativeFile f) {
#ifdef _WIN32
    return f == reinterpret_cast<NativeFile>(static_cast<std::intptr_t>(-1)) ? kNoFile : f;
#else
    return f < 0 ? kNoFile : f;
#endif
  }
  static void close(NativeFile f);
  static Status close(NativeFile f, std::string_view what);
};

// Owns one open file or folder (on Windows any handle that CloseHandle
// closes: win::UniqueHandle is this type); closes it on every way out.
using UniqueFile = UniqueOwner<FileHandleTraits>;

// What the engine needs to know of a file. A symbolic link (on Windows any
// reparse point) is a link, never what it points at.
struct FileInfo {
  enum class Type { regular, directory, link, other };
  Type type = Type::other;
  std::int64_t size = 0;
  std::uint64_t volume = 0;  // device, or volume serial number
  std::uint64_t id = 0;      // inode, or file index on the volume

  bool regular() const { return type == Type::regular; }
  bool directory() const { return type == Type::directory; }
  bool link() const { return type == Type::link; }
  bool sameFile(const FileInfo& o) const { return volume == o.volume && id == o.id; }
};

// Reads what is there, at most out.size() bytes; 0 at the end of the file.
Result<std::size_t> ReadSome(NativeFile f, std::span<std::uint8_t> out, std::string_view what);
// Writes all of `data`, retrying short writes and interruptions.
Status WriteAll(NativeFile f, std::string_view data, std::string_view what);
// Sets aside room on the device for `size` bytes of the file without
// changing its size, so that writing them later allocates nothing: on FAT
// the file's chain of clusters is then complete before its directory entry
// ever gives a size. A file system that cannot do this is left as it is.
Status ReserveSpace(NativeFile f, std::int64_t size, std::string_view what);
// Flushes the file's data and metadata to the device.
Status SyncFile(NativeFile f, std::string_view what);
// Sets the permission bits of an open file (POSIX only; no effect on Windows).
Status SetMode(NativeFile f, unsigned mode, std::string_view what);
// Status of an open file.
Result<FileInfo> StatFile(NativeFile f, std::string_view what);

// Status of `path`, following a final link (Stat) or not (Lstat).
Result<FileInfo> StatPath(const std::string& path);
Result<FileInfo> LstatPath(const std::string& path);
// Creates a new file for writing only; fails with "exists" if the name is
// taken, a link included.
Result<UniqueFile> CreateNewFile(const std::string& path, unsigned mode);
// Removes a file (not a folder).
Status RemovePath(const std::string& path);
// Creates `dir` and its missing parents with `mode`.
Status MakeDirs(const std::string& dir, unsigned mode);
// Opens an existing regular file for reading, following links. It never
// waits on the way (a plain open of a FIFO waits for a writer) and refuses
// anything else by name: a folder with "open <path>: is a folder, not a
// file", any other kind with "open <path>: not a regular file".
Result<UniqueFile> OpenRegularFile(const std::string& path);
// Reads an open file to its end, at most `limit` bytes (one more chunk is
// read to notice a larger file); `what` names it in errors.
Result<std::string> ReadToEndLimited(NativeFile f, std::string_view what, std::size_t limit);
// Reads a whole regular file (OpenRegularFile) with ReadToEndLimited.
Result<std::string> ReadFileLimited(const std::string& path, std::size_t limit);
// Every name in the folder `path` but "." and "..", in directory order.
Result<std::vector<std::string>> ListDir(const std::string& path);
// The absolute path with every link resolved.
Result<std::string> RealPath(const std::string& path);

}  // namespace qm
