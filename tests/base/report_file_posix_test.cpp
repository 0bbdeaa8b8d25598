// The report file: private, written whole or not at all, and never through
// a link (POSIX only: permission bits, links and file size limits).
#include "base/report_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "result_assert.h"
#include "test_dir.h"

namespace qm {
namespace {

// Reads a file's whole bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// chmod sets the exact mode afterwards, so the umask does not decide the bits the test relies on.
void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// lstat never follows a link; the mask keeps the permission and special bits and drops the file
// type.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The names are sorted so comparisons do not depend on directory order; the tests use this to show
// that no temporary file is left beside the report.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReportFile, CreatedPrivateAndReplaced) {
  TestDir dir;
  const std::string path = dir.path() + "/report.json";
  ASSERT_OK(WriteReportFile(path, R"({"long":"first report text"})"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(path), R"({"long":"first report text"})");

  // Writing over an existing report replaces it, and the report stays the only name in the folder.
  ASSERT_OK(WriteReportFile(path, "{}"));
  EXPECT_EQ(ReadFile(path), "{}");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"report.json"});
}

TEST(ReportFile, ErrorsAreReturned) {
  TestDir dir;
  // The parent folder is missing, so the error text starts with the open and the full path.
  auto st = WriteReportFile(dir.path() + "/missing/report.json", "{}");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().text().starts_with("open " + dir.path() + "/missing/report.json: ")) << st.error().text();
}

// The report is private whatever the file it replaces allowed.
TEST(ReportFile, AnOpenFileBecomesPrivate) {
  TestDir dir;
  const std::string path = dir.path() + "/report.json";
  // The old file is readable by others and longer than the new report; afterwards the file is 0600
  // and holds only "{}", with no old bytes past the new end.
  WriteFile(path, std::string(4000, 'o'), 0644);
  ASSERT_OK(WriteReportFile(path, "{}"));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadFile(path), "{}");
}

TEST(ReportFile, ALinkIsNeitherFollowedNorReplaced) {
  TestDir dir;
  const std::string target = dir.path() + "/elsewhere.txt";
  const std::string path = dir.path() + "/report.json";
  WriteFile(target, "not the report's", 0644);
  // report.json is a link to a readable file. The write must fail at open and leave the target's
  // bytes, its mode and the link itself unchanged.
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);

  auto st = WriteReportFile(path, "{}");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().text().starts_with("open " + path + ": ")) << st.error().text();
  EXPECT_EQ(ReadFile(target), "not the report's");
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_EQ(std::filesystem::read_symlink(path).string(), target);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"elsewhere.txt", "report.json"}));
}

TEST(ReportFile, AFolderIsLeftAlone) {
  TestDir dir;
  const std::string path = dir.path() + "/report.json";
  // A directory at the report path makes the write fail without removing or replacing it.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_FALSE(WriteReportFile(path, "{}").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"report.json"});
}

// A write that fails part way (here at a file size limit, as on a full
// disk) leaves the old report whole and nothing beside it.
TEST(ReportFile, AFailedWriteLeavesTheOldFile) {
  TestDir dir;
  const std::string path = dir.path() + "/report.json";
  const std::string old = std::string(2000, 'o');
  WriteFile(path, old, 0600);

  // RLIMIT_FSIZE is lowered to 1000 bytes so the 1500-byte write fails part way. SIGXFSZ is
  // ignored so write returns an error instead of the process being killed. The limit and the
  // handler are both put back before any assertion can return early.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto st = WriteReportFile(path, std::string(1500, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(st.has_value());
  // The 2000-byte old report, written before the limit was set, is still whole.
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"report.json"});
}

}  // namespace
}  // namespace qm
