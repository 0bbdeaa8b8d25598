// Loading and saving the journal on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "base/timefmt.h"
#include "core/session.h"
#include "journal_files.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm {
namespace {

using testing::listDir;
using testing::readFile;
using testing::writeFile;

TEST(Journal, SaveThenLoadCreatesFolderAndFile) {
  TestDir dir;
  const std::string path = dir.path() + "/cfg/quellmark/session-incremental-v3.json";
  Session s = Session::Blank();
  s.Record("preparing", "pass 1");
  ASSERT_OK(SaveSession(path, s));

  EXPECT_EQ(listDir(dir.path() + "/cfg/quellmark"), std::vector<std::string>{"session-incremental-v3.json"});
  EXPECT_EQ(readFile(path), EncodeSession(s));

  auto back = LoadSession(path);
  ASSERT_OK(back);
  EXPECT_EQ(*back, s);
}

TEST(Journal, InvalidSessionWritesNothing) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  Session good = Session::Blank();
  ASSERT_OK(SaveSession(path, good));
  const std::string before = readFile(path);

  Session bad = Session::Blank();
  bad.State = "Review";
  auto st = SaveSession(path, bad);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "session: invalid state");
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"j.json"});
}

TEST(Journal, FailedSaveKeepsTheOldJournalAndLeavesNoTemporary) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  ASSERT_OK(SaveSession(path, Session::Blank()));
  const std::string before = readFile(path);
  // A folder where the journal should be: the replacing rename fails.
  const std::string blocked = dir.path() + "/blocked.json";
  ASSERT_TRUE(std::filesystem::create_directory(blocked));
  writeFile(blocked + "/keep", "x");
  EXPECT_FALSE(SaveSession(blocked, Session::Blank()).has_value());
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"blocked.json", "j.json"}));
}

TEST(Journal, LoadErrors) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";

  auto missing = LoadSession(path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().notFound());
  EXPECT_EQ(missing.error().findFault(), nullptr);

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
      {"nested far too deep", std::string(400 * 1024, '['), "session: JSON nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.text);
    auto got = LoadSession(path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code(), "session");
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().text(), c.error);
    }
  }

  // Exactly at the limit is still read.
  writeFile(path, blank + std::string(kJournalLimit - blank.size(), '\n'));
  auto at_limit = LoadSession(path);
  EXPECT_OK(at_limit);

  const std::string valid_empty_owned =
      R"({"Schema":3,"Package":"kv270-v1.2.4-incremental-v3","Pass":1,"State":"start","Owned":{},"Pending":{}})";
  writeFile(path, valid_empty_owned);
  EXPECT_OK(LoadSession(path));
}

// A damaged journal's error goes into the report: it names where the text
// is wrong, never what the text holds (the card's serial, a photo's size).
TEST(Journal, LoadErrorsNameThePlaceNeverTheContent) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  const std::string secret = "usb-0781-5581-4C53000112";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"cut inside TargetID", R"({"Schema":3,"TargetID":")" + secret,
       "session: parse error at line 1, column 49: syntax error while parsing value - invalid string: missing "
       "closing quote"},
      {"a control character inside TargetID", R"({"TargetID":")" + secret + "\n\"}",
       "session: parse error at line 2, column 0: syntax error while parsing value - invalid string: control "
       "character U+000A (LF) must be escaped to \\u000A or \\n"},
      {"a bad literal", R"({"Simulated":)" + secret + "}",
       "session: parse error at line 1, column 14: syntax error while parsing value - invalid literal"},
      {"a size out of range", R"({"Photo":{"Size":1)" + std::string(30, '7') + "}}",
       "session: json: cannot unmarshal number into field Photo.Size of type int64"},
      {"an event time that is no time", R"({"Events":[{"Time":")" + secret + R"("}]})",
       "session: parsing time of field Event.Time: not an RFC 3339 time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.text);
    auto got = LoadSession(path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.error);
    EXPECT_EQ(got.error().text().find("0781"), std::string::npos);
    EXPECT_EQ(got.error().text().find("777"), std::string::npos);
  }
}

// A folder where the journal belongs is named as the cause, as a session
// fault, when loading and when saving; nothing is left behind.
TEST(Journal, FolderAtTheJournalPath) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  ASSERT_TRUE(std::filesystem::create_directory(path));

  auto loaded = LoadSession(path);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text(), "open " + path + ": is a folder, not a file");
  EXPECT_FALSE(loaded.error().notFound());

  auto saved = SaveSession(path, Session::Blank());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code(), "session");
  EXPECT_EQ(saved.error().text(), "session: journal " + path + " is a folder, not a file");
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"j.json"});
}

// A journal too large to load is renamed to the name its copy would have,
// another one when that is taken; nothing is copied.
TEST(Journal, ATooLargeJournalIsSetAsideByRenaming) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  const Timestamp when = *ParseRFC3339("2026-12-15T13:20:46.75Z");
  const std::string taken = path + ".damaged-20261215T132046Z";
  writeFile(taken, "an older copy");
  writeFile(path, "{\"Pass\":");

  auto aside = SetAsideJournal(path, when);
  ASSERT_OK(aside);
  EXPECT_EQ(*aside, taken + "-2");
  EXPECT_EQ(readFile(*aside), "{\"Pass\":");
  EXPECT_EQ(readFile(taken), "an older copy");
  EXPECT_EQ(listDir(dir.path()),
            (std::vector<std::string>{"j.json.damaged-20261215T132046Z", "j.json.damaged-20261215T132046Z-2"}));
  EXPECT_TRUE(SetAsideJournal(path, when).error().notFound());  // nothing left to set aside
}

// A copy holds at most what a load reads.
TEST(Journal, ACopyOfADamagedJournalStopsAtTheLoadLimit) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  writeFile(path, std::string(kJournalLimit + 4096, '['));
  auto kept = KeepDamagedJournal(path, *ParseRFC3339("2026-12-15T13:20:46Z"));
  ASSERT_OK(kept);
  EXPECT_EQ(readFile(*kept), std::string(kJournalLimit, '['));
}

TEST(Journal, DamagedJournalIsCopiedAside) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  const std::string damaged = std::string(300 * 1024, '[') + "\x01\xff tail";  // more than one read's worth
  writeFile(path, damaged);
  const Timestamp when = *ParseRFC3339("2026-12-15T13:20:46.75Z");

  auto first = KeepDamagedJournal(path, when);
  ASSERT_OK(first);
  EXPECT_EQ(*first, path + ".damaged-20261215T132046Z");
  EXPECT_EQ(readFile(*first), damaged);
  EXPECT_EQ(readFile(path), damaged);

  // A second copy in the same second takes a name of its own.
  writeFile(path, "{}");
  auto second = KeepDamagedJournal(path, when);
  ASSERT_OK(second);
  EXPECT_EQ(*second, *first + "-2");
  EXPECT_EQ(readFile(*first), damaged);
  EXPECT_EQ(readFile(*second), "{}");

  // Nothing to copy: an error, and no file made.
  const auto before = listDir(dir.path());
  EXPECT_TRUE(KeepDamagedJournal(dir.path() + "/missing.json", when).error().notFound());
  ASSERT_TRUE(std::filesystem::create_directory(dir.path() + "/folder.json"));
  EXPECT_FALSE(KeepDamagedJournal(dir.path() + "/folder.json", when).has_value());
  auto after = listDir(dir.path());
  std::erase(after, "folder.json");
  EXPECT_EQ(after, before);
}

TEST(Journal, StaleTemporaryFilesOfSavesAreRemoved) {
  TestDir dir;
  struct Case {
    const char* name;
    bool ours;
  };
  const Case cases[] = {
      {"session-0.tmp", true},    {"session-1234567890.tmp", true}, {"session-.tmp", false},
      {"session-12a.tmp", false}, {"session-12.tmp.bak", false},    {"Session-12.tmp", false},
      {"session-12.TMP", false},  {"xsession-12.tmp", false},       {"session-incremental-v3.json", false},
      {"session.lock", false},    {"other-12.tmp", false},          {"session--12.tmp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsJournalTempName(c.name), c.ours);
    writeFile(dir.path() + "/" + c.name, "x");
  }
  // A folder of that name is not a save's leftover.
  ASSERT_TRUE(std::filesystem::create_directory(dir.path() + "/session-77.tmp"));

  // What is there, not the table: where names ignore letter case (Windows),
  // names that differ only in case are one file.
  std::vector<std::string> kept;
  for (const auto& name : listDir(dir.path())) {
    if (!IsJournalTempName(name) || name == "session-77.tmp") kept.push_back(name);
  }
  ASSERT_OK(RemoveStaleJournalTemps(dir.path()));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(listDir(dir.path()), kept);
  EXPECT_FALSE(RemoveStaleJournalTemps(dir.path() + "/missing").has_value());
}

// A journal near the load limit (written before the log was bounded) goes
// through a long loop of actions that each record events and save: every
// save is one that the next start loads, and the log keeps its first and
// latest events.
TEST(Journal, LongLoopFromAJournalNearTheLimitStaysLoadable) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  Session s = Session::Blank();
  const Event one{*ParseRFC3339("2026-12-15T13:20:46.123456789Z"), "recovery-selected",
                  "explicit bootloader reinstall requested"};
  s.Events = std::vector<Event>{one};
  const std::size_t base = EncodeSession(s).size();
  s.Events->push_back(one);
  const std::size_t each = EncodeSession(s).size() - base;
  s.Events->resize((kJournalLimit - base) / each + 1, one);
  (*s.Events)[0].Detail = "the first";
  ASSERT_OK(SaveSession(path, s));
  const std::size_t start_events = s.Events->size();
  const std::size_t start_size = readFile(path).size();
  ASSERT_GT(start_size, kJournalLimit - 2 * each);
  ASSERT_LE(start_size, kJournalLimit);

  constexpr int kLoops = 300;
  for (int i = 0; i < kLoops; ++i) {
    auto loaded = LoadSession(path);
    ASSERT_OK(loaded) << "loop " << i;
    loaded->Record("recovery-selected", "explicit bootloader reinstall requested");
    loaded->Record("error", "state: action unavailable at current stage " + std::to_string(i));
    auto saved = SaveSession(path, *loaded);
    ASSERT_OK(saved) << "loop " << i;
    ASSERT_LE(readFile(path).size(), kJournalLimit) << "loop " << i;
  }
  auto last = LoadSession(path);
  ASSERT_OK(last);
  const auto& events = *last->Events;
  ASSERT_EQ(events.size(), kFirstEvents + 1 + kLastEvents);
  EXPECT_EQ(events.front().Detail, "the first");
  EXPECT_EQ(events[kFirstEvents].Kind, "events-dropped");
  EXPECT_EQ(events[kFirstEvents].Detail,
            std::to_string(start_events + 2 * kLoops - kFirstEvents - kLastEvents) + " older events dropped");
  EXPECT_EQ(events.back().Detail, "state: action unavailable at current stage " + std::to_string(kLoops - 1));
}

// A session whose journal would still be larger than loading accepts is
// refused before anything is written; one of exactly the limit is saved.
TEST(Journal, SaveRefusesAJournalLargerThanTheLoadLimit) {
  TestDir dir;
  const std::string path = dir.path() + "/j.json";
  ASSERT_OK(SaveSession(path, Session::Blank()));
  const std::string before = readFile(path);
  const std::size_t blank = before.size();
  struct Case {
    const char* name;
    std::size_t size;
    bool saved;
  };
  const Case cases[] = {
      {"one byte over", kJournalLimit + 1, false},
      {"far over", 3 * kJournalLimit, false},
      {"exactly the limit", kJournalLimit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Session::Blank();
    s.Photo.Path = std::string(c.size - blank, 'p');
    auto st = SaveSession(path, s);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"j.json"});
    if (!c.saved) {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().text(), "session: journal too large to save: " + std::to_string(c.size) + " bytes");
      EXPECT_EQ(readFile(path), before);
      continue;
    }
    ASSERT_OK(st);
    auto back = LoadSession(path);
    ASSERT_OK(back);
    EXPECT_EQ(*back, s);
  }
}

}  // namespace
}  // namespace qm
