// Small POSIX file helpers with RAII ownership of descriptors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qm {

// Owns one file descriptor; closes it on every way out.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);
  // Closes now and reports the result (a failed close can mean lost data).
  Status close(std::string_view what);

 private:
  int fd_ = -1;
};

// Writes all of `data`, retrying short writes and interruptions.
Status WriteAll(int fd, std::string_view data, std::string_view what);
// Flushes the file's data and metadata to the device.
Status SyncFd(int fd, std::string_view what);
// Flushes a folder so that a rename or creation inside it is durable.
Status SyncDir(const std::string& dir);
// Creates `dir` and its missing parents with `mode`.
Status MakeDirs(const std::string& dir, unsigned mode);
// Reads a whole file, at most `limit` bytes (one more is read to notice a
// larger file). Errors are the system's, unchanged.
Result<std::string> ReadFileLimited(const std::string& path, std::size_t limit);
std::string DirName(const std::string& path);
// Every name in the folder open as `fd` but "." and "..", in directory
// order. Takes the descriptor over and closes it on every way out.
Result<std::vector<std::string>> ReadDirNames(UniqueFd fd, std::string_view what);

}  // namespace qm
