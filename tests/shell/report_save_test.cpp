/*
 * Tests where the report's save dialog opens and how SaveReportThrough turns the answer of an
 * injected dialog callback into a written file, a cancellation or an error. The callback receives
 * the prompt and returns a chosen path, nothing for cancel, or an error; the tests write real
 * files under the test framework's temporary directory.
 */
#include "shell/report_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "result_assert.h"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so contents are compared byte for byte.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The dialog opens in the first of the user's folders that exists, never
// in the folder the program was started from.
TEST(ReportFolder, TheFirstFolderThatExists) {
  const fs::path base = fs::path(::testing::TempDir()) / "qm-report-folder";
  // Cleared first so that folders left by an earlier run do not change which ones exist.
  fs::remove_all(base);
  fs::create_directories(base / "Downloads");
  fs::create_directories(base / "home");
  // A plain file, to show that a path which exists but is not a folder is passed over.
  std::ofstream(base / "a-file") << "x";
  const std::string documents = (base / "Documents").string();
  const std::string downloads = (base / "Downloads").string();
  const std::string home = (base / "home").string();
  // Documents comes first in the list but does not exist yet, so Downloads is chosen; once
  // Documents is created, it wins.
  EXPECT_EQ(ReportFolder({documents, downloads, home}), downloads);
  fs::create_directories(documents);
  EXPECT_EQ(ReportFolder({documents, downloads, home}), documents);
  EXPECT_EQ(ReportFolder({"", (base / "a-file").string(), home}), home);
  // When no listed folder exists, the answer is an empty string.
  EXPECT_EQ(ReportFolder({"", (base / "none").string()}), "");
  fs::remove_all(base);
}

class ReportSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("qm-report-save-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ReportSaveTest, TheChosenFileGetsTheWholeReport) {
  const fs::path target = dir_ / std::string(kReportFileName);
  // An older, longer file sits at the target; the exact read afterwards shows that no tail of it
  // survives the save.
  std::ofstream(target) << "an older and longer report";
  std::string asked;
  auto saved = SaveReportThrough(
      [&](const std::string& prompt) -> Result<std::optional<std::string>> {
        asked = prompt;
        return target.string();
      },
      "{\"Report\":1}", "Save update report");
  ASSERT_OK(saved);
  EXPECT_EQ(*saved, wizard::SaveOutcome::saved);
  EXPECT_EQ(asked, "Save update report");
  EXPECT_EQ(Read(target), "{\"Report\":1}");
}

TEST_F(ReportSaveTest, CancellingWritesNothingAndIsNoError) {
  auto saved = SaveReportThrough([](const std::string&) -> Result<std::optional<std::string>> { return std::nullopt; },
                                 "{}", "p");
  ASSERT_OK(saved);
  EXPECT_EQ(*saved, wizard::SaveOutcome::cancelled);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ReportSaveTest, TheDialogsAndTheWritesFailuresAreErrors) {
  auto broken = SaveReportThrough(
      [](const std::string&) -> Result<std::optional<std::string>> {
        return fail(Error::plain("report dialog: 0x3003"));
      },
      "{}", "p");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "report dialog: 0x3003");

  // The parent folder does not exist, so the write fails and no file appears.
  const fs::path missing = dir_ / "no-such-folder" / std::string(kReportFileName);
  auto unwritable = SaveReportThrough(
      [&](const std::string&) -> Result<std::optional<std::string>> { return missing.string(); }, "{}", "p");
  EXPECT_FALSE(unwritable);
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace qm::shell
