// The session lock and the journal replace on Windows.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/atomic_replace.h"
#include "base/path.h"
#include "core/session.h"
#include "helper_process.h"
#include "platform/folders.h"
#include "platform/session_lock.h"
#include "reparse.h"
#include "result_assert.h"
#include "win_fixture.h"

namespace qm::platform {
namespace {

// A second process holding the lock, started and killed by the test.
class Holder : public HelperProcess {
 public:
  // Starts lock_holder.exe with the path as its only argument; the base constructor then reads its
  // first output, which is "held" once the lock is taken or the lock's error text if it was
  // refused.
  explicit Holder(const std::string& path) : HelperProcess("lock_holder.exe", {path}) {}
};

TEST(WindowsLock, RefusedWhileAnotherProcessHoldsItAndFreeOnceItIsKilled) {
  WinTestDir dir;
  const std::string path = dir / "session.lock";
  Holder holder(path);
  // Only the first four characters are compared, so the line end that puts writes after "held"
  // does not matter.
  ASSERT_EQ(holder.said().substr(0, 4), "held") << holder.said();

  auto second = Lock(path);
  ASSERT_FALSE(second.has_value());
  // The refusal carries the system's sharing violation code, which HeldElsewhere treats as a lock
  // held by another updater.
  EXPECT_EQ(second.error().sysCode(), ERROR_SHARING_VIOLATION) << second.error().text();

  holder.kill();  // never released: the system ends the hold with the process
  // No Release was ever called, yet the lock is free once the holding process is gone.
  auto third = Lock(path);
  EXPECT_OK(third);
}

TEST(WindowsLock, HeldUntilReleasedAndFileLeftEmpty) {
  WinTestDir dir;
  const std::string path = dir / "session.lock";
  auto first = Lock(path);
  ASSERT_OK(first);
  // A second Lock on the same path is refused even from the process that already holds it.
  EXPECT_EQ(Lock(path).error().sysCode(), ERROR_SHARING_VIOLATION);
  // Share mode 0: not even reading the file is possible while held.
  win::UniqueHandle peek(::CreateFileW(win::WidenLossy(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(peek);
  EXPECT_OK(first->Release());
  // A second Release on a lock already released also succeeds.
  EXPECT_OK(first->Release());
  EXPECT_OK(Lock(path));
  // Taking and releasing the lock writes nothing into the file.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  // Missing parent folders are not created, so the failure reads as not found.
  auto missing = Lock(dir / "no\\such\\session.lock");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().notFound()) << missing.error().text();
  // The explicit length keeps the NUL inside the name, and Lock refuses such a name with
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(Lock(dir / std::string("a\0b", 3)).error().sysCode(), ERROR_INVALID_PARAMETER);
}

// Whoever can write the folder cannot have the lock held elsewhere through
// a link in place of the lock file.
TEST(WindowsLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  WinTestDir dir;
  const std::string path = dir / "session.lock";
  WriteFile(dir / "victim.txt", "kept");
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  ::CreateSymbolicLinkW(win::WidenLossy(path).c_str(), win::WidenLossy(dir / "victim.txt").c_str(), kUnprivileged);
  // (Wine makes none; a host's link to a file is no reparse point to it.)
  if (!IsReparsePoint(path)) GTEST_SKIP() << "this system makes no file symbolic link for an unprivileged test";
  auto lock = Lock(path);
  ASSERT_FALSE(lock.has_value());
  // The link is refused with ERROR_CANT_RESOLVE_FILENAME instead of being opened through to its
  // target.
  EXPECT_EQ(lock.error().sysCode(), ERROR_CANT_RESOLVE_FILENAME) << lock.error().text();
  // This failure is no sharing violation, so it must not be mistaken for another updater's lock.
  EXPECT_FALSE(HeldElsewhere(lock.error()));
  EXPECT_EQ(ReadFile(dir / "victim.txt"), "kept");
  // Locking the target directly succeeds, which shows the refused attempt left no hold on it.
  EXPECT_OK(Lock(dir / "victim.txt")) << "the link's target was left locked";
}

TEST(WindowsLock, OnlyASharingViolationIsHeldElsewhere) {
  WinTestDir dir;
  const std::string path = dir / "session.lock";
  auto first = Lock(path);
  ASSERT_OK(first);
  auto second = Lock(path);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(HeldElsewhere(second.error())) << second.error().text();
  auto missing = Lock(dir / "no\\such\\session.lock");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(HeldElsewhere(missing.error())) << missing.error().text();
}

// Covers replacing an existing journal, creating one where none exists, and a source that is
// already gone.
TEST(WindowsJournal, ReplaceMovesOverTheOldJournal) {
  WinTestDir dir;
  const std::string journal = dir / "session-incremental-v3.json";
  const std::string tmp = dir / "session-123.tmp";
  WriteFile(journal, "old");
  WriteFile(tmp, "new");
  ASSERT_OK(ReplaceFileAtomically(tmp, journal));
  EXPECT_EQ(ReadFile(journal), "new");
  // The temporary is moved onto the journal, not copied.
  EXPECT_FALSE(std::filesystem::exists(tmp));

  WriteFile(tmp, "first");  // no journal yet
  std::filesystem::remove(journal);
  ASSERT_OK(ReplaceFileAtomically(tmp, journal));
  EXPECT_EQ(ReadFile(journal), "first");

  // The previous replace consumed the temporary, so the source is absent now: the result is not
  // found, and the journal keeps its content.
  auto gone = ReplaceFileAtomically(tmp, journal);
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().notFound()) << gone.error().text();
  EXPECT_EQ(ReadFile(journal), "first");
}

TEST(WindowsFolders, ConfigurationAndTemporaryFolders) {
  {
    EnvOverride env;
    env.set(L"APPDATA", "C:\\users\\ana\\AppData\\Roaming");
    auto dir = UserConfigDir();
    ASSERT_OK(dir);
    EXPECT_EQ(*dir, "C:\\users\\ana\\AppData\\Roaming");
    // With APPDATA unset, UserConfigDir fails rather than returning a folder.
    env.set(L"APPDATA", std::nullopt);
    EXPECT_FALSE(UserConfigDir().has_value());
  }
  const std::string temp = TempDir();
  ASSERT_FALSE(temp.empty());
  // TempDir has no trailing backslash, so JoinPath puts exactly one separator between the folder
  // and the name.
  EXPECT_NE(temp.back(), '\\');
  EXPECT_TRUE(std::filesystem::is_directory(temp)) << temp;
  EXPECT_EQ(JoinPath(temp, "x"), temp + "\\x");
}

}  // namespace
}  // namespace qm::platform
