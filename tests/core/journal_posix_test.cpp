// The journal's POSIX side: owner-only permissions, and saves killed at a
// random moment by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "core/session.h"
#include "journal_files.h"
#include "test_dir.h"

namespace qm {
namespace {

using testing::listDir;
using testing::readFile;

TEST(Journal, SaveCreatesPrivateFolderAndFile) {
  TestDir dir;
  const std::string path = dir.path() + "/cfg/quellmark/session-incremental-v3.json";
  ASSERT_TRUE(SaveSession(path, Session::Blank()).has_value());
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/cfg/quellmark").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir.path() + "/cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A child saves journals in a loop and is killed at a random moment; the
// journal on disk must always be one complete session, old or new.
TEST(JournalCrash, KilledWhileSavingLeavesOldOrNewJournal) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  Session base = Session::Blank();
  ASSERT_TRUE(SaveSession(path, base).has_value());

  std::mt19937 rng(12345);
  constexpr int kTrials = 300;
  for (int trial = 0; trial < kTrials; ++trial) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Session s = Session::Blank();
      for (int i = 0;; ++i) {
        // Growing sessions make the writes long enough to be interrupted.
        s.Record("preparing", "pass " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97) * 40, 'x'));
        if (!SaveSession(path, s)) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 20000)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);

    auto loaded = LoadSession(path);
    ASSERT_TRUE(loaded.has_value()) << "trial " << trial << ": " << loaded.error().text();
    EXPECT_EQ(readFile(path), EncodeSession(*loaded));
    int strays = 0;
    for (const auto& name : listDir(dir.path())) {
      if (name == "j.json") continue;
      ASSERT_TRUE(name.starts_with("session-") && name.ends_with(".tmp")) << name;
      ++strays;
    }
    EXPECT_LE(strays, 1);
    // What the next start-up does with a leftover.
    ASSERT_TRUE(RemoveStaleJournalTemps(dir.path()).has_value());
    ASSERT_EQ(listDir(dir.path()), std::vector<std::string>{"j.json"});
  }
}

// Loads `path` in a child process, so that a load that waits for ever (a
// FIFO opened for reading waits for a writer) ends the child by its alarm
// instead of stalling the test. Returns the load's error text, or how the
// child ended.
std::string loadErrorInChild(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(20);
    auto loaded = LoadSession(path);
    const std::string text = loaded ? std::string("loaded") : loaded.error().text();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return text;
}

// Anything but a regular file at the journal path is refused at once by
// name: a FIFO (which would wait for a writer), a device behind a link.
TEST(Journal, OnlyARegularFileIsRead) {
  TestDir dir;
  const std::string fifo = dir.path() + "/fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = dir.path() + "/device.json";
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  const std::string link = dir.path() + "/link.json";
  ASSERT_TRUE(SaveSession(dir.path() + "/real.json", Session::Blank()).has_value());
  ASSERT_EQ(::symlink("real.json", link.c_str()), 0);

  EXPECT_EQ(loadErrorInChild(fifo), "open " + fifo + ": not a regular file");
  EXPECT_EQ(loadErrorInChild(device), "open " + device + ": not a regular file");
  EXPECT_EQ(loadErrorInChild(link), "loaded");

  // A save replaces the FIFO with a journal.
  ASSERT_TRUE(SaveSession(fifo, Session::Blank()).has_value());
  EXPECT_EQ(loadErrorInChild(fifo), "loaded");
}

}  // namespace
}  // namespace qm
