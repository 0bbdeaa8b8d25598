// Loading and saving the journal on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "core/session.h"
#include "journal_files.h"
#include "test_dir.h"

namespace qm {
namespace {

using testing::list_dir;
using testing::read_file;
using testing::write_file;

TEST(Journal, SaveThenLoadCreatesFolderAndFile) {
  TestDir dir;
  const std::string path = dir.path() + "/cfg/quellmark/session-incremental-v3.json";
  Session s = Session::Blank();
  s.Record("preparing", "pass 1");
  ASSERT_TRUE(SaveSession(path, s).has_value());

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
  ASSERT_TRUE(std::filesystem::create_directory(blocked));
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

}  // namespace
}  // namespace qm
