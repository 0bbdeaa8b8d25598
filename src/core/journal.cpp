// Loading and saving the journal. A save writes a new temporary file beside
// the journal, flushes it and replaces the journal with it, so either the
// old or the complete new journal is on disk at every moment.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "core/faults.h"
#include "core/fs_posix.h"
#include "core/session.h"

namespace qm {

Result<Session> LoadSession(const std::string& path) {
  auto text = ReadFileLimited(path, kJournalLimit);
  if (!text) return fail(text.error());
  if (text->size() > kJournalLimit) return fail_fault(std::string(code::session), "journal too large");
  auto s = DecodeSession(*text);
  if (!s) return fail(Error::fault(std::string(code::session), s.error()));
  if (auto st = s->Validate(); !st) return fail(st.error());
  return s;
}

namespace {

// Removes the temporary name on every way out; after a successful replace
// the name is gone and the removal does nothing.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

Result<std::pair<UniqueFd, std::string>> create_temp(const std::string& dir) {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = dir + "/session-" + std::to_string(gen() % 10'000'000'000ULL) + ".tmp";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return std::pair{UniqueFd(fd), std::move(path)};
    if (errno != EEXIST) return fail(Error::from_errno(errno, "open", path));
  }
  return fail(Error::from_errno(EEXIST, "open", dir + "/session-*.tmp"));
}

}  // namespace

Status SaveSession(const std::string& path, const Session& s) {
  if (auto st = s.Validate(); !st) return st;
  const std::string text = EncodeSession(s);
  const std::string dir = DirName(path);
  if (auto st = MakeDirs(dir, 0700); !st) return st;

  auto temp = create_temp(dir);
  if (!temp) return fail(temp.error());
  auto& [fd, temp_path] = *temp;
  RemoveOnExit guard{temp_path};

  Status first;
  if (::fchmod(fd.get(), 0600) != 0) first = fail(Error::from_errno(errno, "chmod", temp_path));
  if (first) first = WriteAll(fd.get(), text, temp_path);
  if (first) first = SyncFd(fd.get(), temp_path);
  Status closed = fd.close(temp_path);
  if (!first) return first;
  if (!closed) return closed;
  return replaceJournal(temp_path, path);
}

}  // namespace qm
