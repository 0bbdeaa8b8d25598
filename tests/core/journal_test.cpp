// Loading and saving the journal on real files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include "core/fs_posix.h"
#include "core/session.h"
#include "test_dir.h"

namespace qm {
namespace {

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_file(const std::string& path) {
  auto text = ReadFileLimited(path, 1 << 26);
  return text ? *text : std::string();
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Journal, SaveThenLoadCreatesPrivateFolderAndFile) {
  TestDir dir;
  const std::string path = dir.path() + "/cfg/quellmark/session-incremental-v3.json";
  Session s = Session::Blank();
  s.Record("preparing", "pass 1");
  ASSERT_TRUE(SaveSession(path, s).has_value());

  struct stat st{};
  ASSERT_EQ(::stat((dir.path() + "/cfg/quellmark").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir.path() + "/cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(list_dir(dir.path() + "/cfg/quellmark"), std::vector<std::string>{"session-incremental-v3.json"});
  EXPECT_EQ(read_file(path), EncodeSession(s));

  auto back = LoadSession(path);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, s);
}

TEST(Journal, InvalidSessionWritesNothing) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  Session good = Session::Blank();
  ASSERT_TRUE(SaveSession(path, good).has_value());
  const std::string before = read_file(path);

  Session bad = Session::Blank();
  bad.State = "Review";
  auto st = SaveSession(path, bad);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "session: invalid state");
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"j.json"});
}

TEST(Journal, FailedSaveKeepsTheOldJournalAndLeavesNoTemporary) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  ASSERT_TRUE(SaveSession(path, Session::Blank()).has_value());
  const std::string before = read_file(path);
  // A folder where the journal should be: the replacing rename fails.
  const std::string blocked = dir.path() + "/blocked.json";
  ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
  write_file(blocked + "/keep", "x");
  EXPECT_FALSE(SaveSession(blocked, Session::Blank()).has_value());
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"blocked.json", "j.json"}));
}

TEST(Journal, LoadErrors) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";

  auto missing = LoadSession(path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().not_found());
  EXPECT_EQ(missing.error().find_fault(), nullptr);

  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::string blank = EncodeSession(Session::Blank());
  const Case cases[] = {
      {"owned missing", R"({"Schema":3,"Package":"kv270-v1.2.4-incremental-v3","Pass":1,"State":"start","Pending":{}})",
       "session: invalid session"},
      {"owned null",
       R"({"Schema":3,"Package":"kv270-v1.2.4-incremental-v3","Pass":1,"State":"start","Owned":null,"Pending":{}})",
       "session: invalid session"},
      {"wrong type", R"({"Pass":"1"})", "session: json: cannot unmarshal string into field Session.Pass of type int"},
      {"trailing text", blank + "x", ""},
      {"too large", blank + std::string(kJournalLimit + 1 - blank.size(), ' '), "session: journal too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.text);
    auto got = LoadSession(path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code(), "session");
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().text(), c.error);
    }
  }

  // Exactly at the limit is still read.
  write_file(path, blank + std::string(kJournalLimit - blank.size(), '\n'));
  auto at_limit = LoadSession(path);
  EXPECT_TRUE(at_limit.has_value()) << at_limit.error().text();

  const std::string valid_empty_owned =
      R"({"Schema":3,"Package":"kv270-v1.2.4-incremental-v3","Pass":1,"State":"start","Owned":{},"Pending":{}})";
  write_file(path, valid_empty_owned);
  EXPECT_TRUE(LoadSession(path).has_value());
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
    EXPECT_EQ(read_file(path), EncodeSession(*loaded));
    int strays = 0;
    for (const auto& name : list_dir(dir.path())) {
      if (name == "j.json") continue;
      ASSERT_TRUE(name.starts_with("session-") && name.ends_with(".tmp")) << name;
      ++strays;
      ::unlink((dir.path() + "/" + name).c_str());
    }
    EXPECT_LE(strays, 1);
  }
}

}  // namespace
}  // namespace qm
