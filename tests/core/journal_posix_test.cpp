// The journal's POSIX side: owner-only permissions, and saves killed at a
// random moment by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "child_posix.h"
#include "core/session.h"
#include "journal_files.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm {
namespace {

using testing::listDir;
using testing::readFile;

TEST(Journal, SaveCreatesPrivateFolderAndFile) {
  TestDir dir;
  const std::string path = dir.path() + "/cfg/quellmark/session-incremental-v3.json";
  ASSERT_OK(SaveSession(path, Session::Blank()));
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
  ASSERT_OK(SaveSession(path, base));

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
    ASSERT_OK(loaded) << "trial " << trial;
    EXPECT_EQ(readFile(path), EncodeSession(*loaded));
    int strays = 0;
    for (const auto& name : listDir(dir.path())) {
      if (name == "j.json") continue;
      ASSERT_TRUE(name.starts_with("session-") && name.ends_with(".tmp")) << name;
      ++strays;
    }
    EXPECT_LE(strays, 1);
    // What the next start-up does with a leftover.
    ASSERT_OK(RemoveStaleJournalTemps(dir.path()));
    ASSERT_EQ(listDir(dir.path()), std::vector<std::string>{"j.json"});
  }
}

// Loads `path` in a child process, so that a load that waits for ever (a
// FIFO opened for reading waits for a writer) ends the child by its alarm
// instead of stalling the test. Returns the load's error text, or how the
// child ended.
std::string loadErrorInChild(const std::string& path) {
  return TextFromChild(
      [&] {
        auto loaded = LoadSession(path);
        return loaded ? std::string("loaded") : loaded.error().text();
      },
      20);
}

// Anything but a regular file at the journal path is refused at once by
// name: a FIFO (which would wait for a writer), a link (to a device or to a
// journal alike).
TEST(Journal, OnlyARegularFileIsRead) {
  TestDir dir;
  const std::string fifo = dir.path() + "/fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = dir.path() + "/device.json";
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  const std::string link = dir.path() + "/link.json";
  ASSERT_OK(SaveSession(dir.path() + "/real.json", Session::Blank()));
  ASSERT_EQ(::symlink("real.json", link.c_str()), 0);

  EXPECT_EQ(loadErrorInChild(fifo), "open " + fifo + ": not a regular file");
  EXPECT_EQ(loadErrorInChild(device), "open " + device + ": is a link, not a file");
  EXPECT_EQ(loadErrorInChild(link), "open " + link + ": is a link, not a file");

  // A save replaces the FIFO with a journal.
  ASSERT_OK(SaveSession(fifo, Session::Blank()));
  EXPECT_EQ(loadErrorInChild(fifo), "loaded");
}

// A link placed at the journal's name is never followed: loading, saving
// and keeping a copy of a damaged journal all refuse it by name, and
// neither the link nor what it points at changes.
TEST(Journal, LinkAtTheJournalPathIsRefused) {
  struct Case {
    const char* name;
    const char* target;  // beside the link
  };
  const Case cases[] = {
      {"to a journal", "other.json"},
      {"to a missing file", "missing.json"},
      {"to a folder", "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    const std::string other = dir.path() + "/other.json";
    Session elsewhere = Session::Blank();
    elsewhere.State = "review";
    ASSERT_OK(SaveSession(other, elsewhere));
    ASSERT_EQ(::mkdir((dir.path() + "/folder").c_str(), 0700), 0);
    const std::string path = dir.path() + "/session-incremental-v3.json";
    ASSERT_EQ(::symlink(c.target, path.c_str()), 0);
    const std::string other_before = readFile(other);
    const auto names_before = listDir(dir.path());

    auto loaded = LoadSession(path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().text(), "open " + path + ": is a link, not a file");
    EXPECT_FALSE(loaded.error().notFound());  // not taken for a first start

    auto saved = SaveSession(path, Session::Blank());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text(), "session: journal " + path + " is a link, not a file");

    auto kept = KeepDamagedJournal(path, std::chrono::system_clock::now());
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error().text(), "open " + path + ": is a link, not a file");
    auto aside = SetAsideJournal(path, std::chrono::system_clock::now());
    ASSERT_FALSE(aside.has_value());
    EXPECT_EQ(aside.error().text(), "open " + path + ": is a link, not a file");

    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(other), other_before);
    EXPECT_EQ(listDir(dir.path()), names_before);
  }
}

}  // namespace
}  // namespace qm
