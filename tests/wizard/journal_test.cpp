// Start-up over a journal that cannot be used: the error screen names the
// cause, and the damaged journal's history outlives the save that replaces it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "base/report_file.h"
#include "result_assert.h"
#include "wizard_fixture.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in `dir` that begin with `prefix`.
std::vector<std::string> namesWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class DamagedJournalTest : public WizardTest {
 protected:
  void writeJournal(const std::string& text) {
    fs::create_directories(fs::path(journal_path()).parent_path());
    std::ofstream(journal_path(), std::ios::binary | std::ios::trunc) << text;
  }
  std::string config() const { return fs::path(journal_path()).parent_path().string(); }
  const std::string damaged_prefix = "session-incremental-v3.json.damaged-";
};

TEST_F(DamagedJournalTest, ErrorScreenNamesTheCauseAndWhereTheCopyIs) {
  const std::string deep(400 * 1024, '[');
  const std::string valid_but_wrong =
      R"({"Schema":3,"Package":"kv270-v1.2.4-incremental-v3","Pass":9,"State":"start","Owned":{},"Pending":{},)"
      R"("Events":[{"Time":"2026-12-01T10:00:00Z","Kind":"preparing","Detail":"pass 1"}]})";
  struct Case {
    const char* name;
    std::string text;
    std::string cause;  // the load error's text
  };
  const Case cases[] = {
      {"nested far too deep", deep, "session: JSON nested deeper than 64 levels"},
      {"a pass out of range", valid_but_wrong, "session: invalid session"},
      {"the load limit exactly, but not JSON", std::string(kJournalLimit, '['),
       "session: JSON nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeJournal(c.text);
    for (const auto& name : namesWith(config(), damaged_prefix)) fs::remove(config() + "/" + name);

    auto w = folder();
    ASSERT_NE(w, nullptr);
    View v = w->Snapshot();
    EXPECT_EQ(v.State, "error");
    EXPECT_EQ(v.Error, "session");
    const auto copies = namesWith(config(), damaged_prefix);
    ASSERT_EQ(copies.size(), 1u);
    const std::string copy = config() + "/" + copies[0];
    EXPECT_EQ(v.Detail, "session: " + c.cause + "; kept a copy as " + copy);
    EXPECT_EQ(slurp(copy), c.text);
    EXPECT_EQ(slurp(journal_path()), c.text);  // untouched until a save

    // The first save replaces the journal; the copy keeps the old one.
    EXPECT_EQ(w->Act(act("retry")).State, "resume");
    v = w->Act(act("new"));
    EXPECT_EQ(v.State, "start") << v.Detail;
    EXPECT_OK(LoadSession(journal_path()));
    EXPECT_EQ(slurp(copy), c.text);
  }
}

// The report saved on the error screen says what went wrong: the fault's
// code and its text with paths and names redacted, after the journal's own
// keys. Once the fault is gone, both are empty.
TEST_F(DamagedJournalTest, ReportSavedOnTheErrorScreenSaysWhatWentWrong) {
  writeJournal(std::string(kJournalLimit + 1, ' '));
  std::string saved;
  wizard::Options o;
  save_ = [&](const wizard::ReportFile& report) -> Result<wizard::SaveOutcome> {
    saved = report.Bytes;
    return wizard::SaveOutcome::saved;
  };
  auto w = folder(o);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->Snapshot().State, "error");
  carry(*w, act("report"));
  ASSERT_FALSE(saved.empty());
  auto doc = nlohmann::ordered_json::parse(saved);
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[keys.size() - 3], "ToolBuildDate");
  EXPECT_EQ(keys[keys.size() - 2], "Error");
  EXPECT_EQ(keys.back(), "ErrorDetail");
  EXPECT_EQ(doc["Error"], "session");
  const std::string detail = doc["ErrorDetail"];
  EXPECT_EQ(detail, "session: session: journal too large; set it aside as [path]");
  EXPECT_EQ(detail.find(tmp_.path()), std::string::npos) << detail;
  EXPECT_EQ(detail.find("config"), std::string::npos) << detail;

  EXPECT_EQ(w->Act(act("retry")).State, "resume");
  carry(*w, act("report"));
  doc = nlohmann::ordered_json::parse(saved);
  EXPECT_EQ(doc["Error"], "");
  EXPECT_EQ(doc["ErrorDetail"], "");
}

// A report that could not be saved where the owner asked (a folder under
// their name that is missing) is the problem of the report saved next: its
// detail names no part of that path, blanks and all.
TEST_F(WizardTest, AFailedSaveUnderTheOwnersNameLeavesNoPartOfThePath) {
  const std::string wanted = tmp_.path() + "/Ann Smith/reports/r.json";
  std::string saved;
  wizard::Options o;
  save_ = [&](const wizard::ReportFile& report) -> Result<wizard::SaveOutcome> {
    if (auto st = WriteReportFile(wanted, report.Bytes); !st) return fail(st.error());
    saved = report.Bytes;
    return wizard::SaveOutcome::saved;
  };
  auto w = folder(o);
  ASSERT_NE(w, nullptr);
  View v = carry(*w, act("report"));
  ASSERT_EQ(v.State, "error");
  EXPECT_NE(v.Detail.find(wanted), std::string::npos) << v.Detail;  // the screen says where

  std::filesystem::create_directories(tmp_.path() + "/Ann Smith/reports");
  carry(*w, act("report"));
  ASSERT_FALSE(saved.empty());
  const std::string detail = nlohmann::ordered_json::parse(saved)["ErrorDetail"];
  EXPECT_TRUE(detail.starts_with("access: open [path]: ")) << detail;
  EXPECT_EQ(detail.find("Smith"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("reports"), std::string::npos) << detail;
}

// A journal too large to load is renamed aside, never copied: after two
// starts the folder holds the one journal under its new name, nothing more.
TEST_F(DamagedJournalTest, ATooLargeJournalIsSetAsideOnceWithoutACopy) {
  writeJournal("{");
  fs::resize_file(journal_path(), 4 * kJournalLimit);  // sparse where it can be
  struct stat before {};
  ASSERT_EQ(::stat(journal_path().c_str(), &before), 0);

  auto first = folder();
  ASSERT_NE(first, nullptr);
  const View v = first->Snapshot();
  auto second = folder();
  ASSERT_NE(second, nullptr);

  const auto aside = namesWith(config(), damaged_prefix);
  ASSERT_EQ(aside.size(), 1u);
  const std::string moved = config() + "/" + aside[0];
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Detail, "session: session: journal too large; set it aside as " + moved);
  struct stat after {};
  ASSERT_EQ(::stat(moved.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the journal itself, not a copy
  EXPECT_EQ(static_cast<std::size_t>(after.st_size), 4 * kJournalLimit);
  EXPECT_FALSE(fs::exists(journal_path()));
  EXPECT_EQ(second->Snapshot().State, "welcome");  // nothing left that fails to load
}

TEST_F(DamagedJournalTest, EveryStartKeepsItsOwnCopy) {
  writeJournal("{broken");
  auto first = folder();
  auto second = folder();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const auto copies = namesWith(config(), damaged_prefix);
  ASSERT_EQ(copies.size(), 2u);
  for (const auto& name : copies) EXPECT_EQ(slurp(config() + "/" + name), "{broken");
  EXPECT_NE(second->Snapshot().Detail, first->Snapshot().Detail);
}

TEST_F(DamagedJournalTest, PreviewAndInspectionCopyNothing) {
  writeJournal("{broken");
  for (bool preview : {true, false}) {
    wizard::Options o;
    o.Readonly = preview;
    o.Inspect = !preview;
    auto w = folder(o);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Snapshot().State, "welcome");
  }
  EXPECT_TRUE(namesWith(config(), damaged_prefix).empty());
}

// A folder where the journal belongs: named as such when loading and on
// every save, as a session fault rather than an unexplained error.
TEST_F(DamagedJournalTest, FolderAtTheJournalPath) {
  fs::create_directories(journal_path());
  auto w = folder();
  ASSERT_NE(w, nullptr);
  View v = w->Snapshot();
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Error, "session");
  EXPECT_EQ(v.Detail, "session: open " + journal_path() + ": is a folder, not a file");
  EXPECT_TRUE(namesWith(config(), damaged_prefix).empty());

  EXPECT_EQ(w->Act(act("retry")).State, "resume");
  v = w->Act(act("new"));
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Error, "session");
  EXPECT_EQ(v.Detail, "session: journal " + journal_path() + " is a folder, not a file");
  EXPECT_TRUE(fs::is_directory(journal_path()));
}

}  // namespace
}  // namespace qm::testing
