// The session lock across processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/session_lock.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm::platform {
namespace {

// Gives an empty string when the file cannot be opened.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child process that takes the lock, says so on a pipe and waits to be
// killed.
class Holder {
 public:
  // If pipe fails, pid_ stays -1 and took_ false. The parent closes its write end before reading,
  // so a child that dies without answering makes read return 0 and took() false instead of
  // blocking.
  explicit Holder(const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      auto lock = Lock(path);
      const char answer = lock ? 'y' : 'n';
      (void)!::write(fds[1], &answer, 1);
      while (true) ::pause();
    }
    ::close(fds[1]);
    char answer = 0;
    took_ = ::read(fds[0], &answer, 1) == 1 && answer == 'y';
    ::close(fds[0]);
  }
  ~Holder() { kill(); }
  bool took() const { return took_; }
  // Safe to call twice because pid_ is reset. waitpid reaps the child so the system has dropped
  // its lock before the next Lock.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool took_ = false;
};

// The refusal keeps the system code EWOULDBLOCK, and its text is "lock <path>: " followed by the
// code's strerror.
TEST(SessionLock, RefusedWhileAnotherProcessHoldsItAndFreeOnceItIsKilled) {
  TestDir dir;
  const std::string path = dir.path() + "/session.lock";
  Holder holder(path);
  ASSERT_TRUE(holder.took());

  auto second = Lock(path);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().sysCode(), EWOULDBLOCK);
  EXPECT_EQ(second.error().text(), "lock " + path + ": " + std::strerror(EWOULDBLOCK));

  holder.kill();  // no release: the system frees the lock with the process
  auto third = Lock(path);
  ASSERT_OK(third);
}

// A second Lock on the same path is refused even inside the holding process.
TEST(SessionLock, HeldUntilReleasedWithinOneProcessToo) {
  TestDir dir;
  const std::string path = dir.path() + "/session.lock";
  auto first = Lock(path);
  ASSERT_OK(first);
  EXPECT_FALSE(Lock(path).has_value());

  // The moved-from lock reports not held, while the new one keeps the hold.
  SessionLock moved = std::move(*first);
  EXPECT_FALSE(first->held());
  EXPECT_FALSE(Lock(path).has_value());  // the move kept the hold

  EXPECT_OK(moved.Release());
  EXPECT_OK(moved.Release());  // a second release does nothing
  {
    auto again = Lock(path);
    ASSERT_OK(again);
  }  // let go by going out of scope
  // The lock taken here is dropped at the end of the statement, as the temporary result is
  // destroyed.
  EXPECT_OK(Lock(path));
}

// A new lock file stays at size 0, and an existing file's contents are left as they were.
TEST(SessionLock, FileIsCreatedEmptyAndNeverWritten) {
  TestDir dir;
  const std::string fresh = dir.path() + "/session.lock";
  { ASSERT_OK(Lock(fresh)); }
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);

  const std::string used = dir.path() + "/old.lock";
  std::ofstream(used) << "left by someone";
  { ASSERT_OK(Lock(used)); }
  EXPECT_EQ(readFile(used), "left by someone");
}

// Whoever can write the folder cannot have the lock file made, or held,
// elsewhere through a link.
TEST(SessionLock, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  // In both link cases Lock fails with ELOOP, which does not count as HeldElsewhere. Afterwards no
  // "planted" file exists, "someone-elses" still reads "kept", and it can still be locked.
  TestDir dir;
  const std::string existing = dir.path() + "/someone-elses";
  std::ofstream(existing) << "kept";
  struct Case {
    const char* name;
    std::string target;
  };
  for (const Case& c : {Case{"to a file that does not exist", dir.path() + "/planted"}, Case{"to a file", existing}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/session.lock";
    ::unlink(path.c_str());
    ASSERT_EQ(::symlink(c.target.c_str(), path.c_str()), 0);
    auto lock = Lock(path);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().sysCode(), ELOOP) << lock.error().text();
    EXPECT_FALSE(HeldElsewhere(lock.error()));
  }
  struct stat st {};
  // lstat fails: nothing was created through the link.
  EXPECT_NE(::lstat((dir.path() + "/planted").c_str(), &st), 0);
  EXPECT_EQ(readFile(existing), "kept");
  // The link's target is not locked either.
  EXPECT_OK(Lock(existing));
}

// Only the refusal caused by another holder is HeldElsewhere; a missing folder or a directory in
// the lock's place is not.
TEST(SessionLock, OnlyAHolderElsewhereIsHeldElsewhere) {
  TestDir dir;
  const std::string path = dir.path() + "/session.lock";
  Holder holder(path);
  ASSERT_TRUE(holder.took());
  auto held = Lock(path);
  ASSERT_FALSE(held.has_value());
  EXPECT_TRUE(HeldElsewhere(held.error())) << held.error().text();
  auto missing = Lock(dir.path() + "/no/session.lock");
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(HeldElsewhere(missing.error())) << missing.error().text();
  ASSERT_EQ(::mkdir((dir.path() + "/folder.lock").c_str(), 0700), 0);
  auto folder = Lock(dir.path() + "/folder.lock");
  ASSERT_FALSE(folder.has_value());
  EXPECT_FALSE(HeldElsewhere(folder.error())) << folder.error().text();
}

TEST(SessionLock, SystemErrorsUnchanged) {
  TestDir dir;
  auto missing = Lock(dir.path() + "/no/such/folder/session.lock");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().notFound());

  // The 4-character path "/a\0b" with an embedded NUL gives EINVAL.
  auto nul = Lock(dir.path() + std::string("/a\0b", 4));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().sysCode(), EINVAL);
}

}  // namespace
}  // namespace qm::platform
