// The folder handle on Windows: UTF-8 names from the system's UTF-16, times
// from the listing, reparse points neither listed as folders nor entered
// (the POSIX handle: folder_posix_test.cpp), and the Windows path cleaning.
#include "base/folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/path.h"
#include "result_assert.h"
#include "test_dir.h"
#include "windows/reparse.h"

namespace qm {
namespace {

// Names are joined with backslashes, and every path goes through Utf8Path before std::filesystem
// sees it, so the UTF-8 names below can be used as they are.
class WindowsFolder : public ::testing::Test {
 protected:
  std::string at(const std::string& rel) const { return dir_.path() + "\\" + rel; }
  void write(const std::string& rel, const std::string& data) const { std::ofstream(Utf8Path(at(rel))) << data; }
  void mkdir(const std::string& rel) const { ASSERT_TRUE(std::filesystem::create_directory(Utf8Path(at(rel)))); }
  void touch(const std::string& rel, std::int64_t seconds) const {
    const std::chrono::sys_seconds when{std::chrono::seconds(seconds)};
    // Sets the modification time from seconds since the Unix epoch, converted from the system
    // clock to the file clock.
    std::filesystem::last_write_time(Utf8Path(at(rel)), std::chrono::file_clock::from_sys(when));
  }

  TestDir dir_;
};

TEST_F(WindowsFolder, ListsUtf8NamesInByteOrderWithTheListingsTimes) {
  mkdir("d");
  for (const char* name : {"b", "a.jpg", "\xC3\xA9t\xC3\xA9.jpg", "~"}) write(std::string("d\\") + name, "x");
  mkdir("d\\sub");
  touch("d\\a.jpg", 1800000000);
  // (Wine refuses to set a folder's time, so the folder keeps its own.)
  auto d = Folder::Open(at("d"));
  ASSERT_OK(d);
  auto listed = d->list("d");
  ASSERT_OK(listed);
  using Kind = FolderEntry::Kind;
  std::vector<std::pair<std::string, Kind>> got;
  for (const FolderEntry& e : *listed) got.emplace_back(e.name, e.kind);
  // Byte order of the UTF-8 names puts the name starting with é, byte 0xC3, after ~.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, Kind>>{{"a.jpg", Kind::other},
                                                            {"b", Kind::other},
                                                            {"sub", Kind::folder},
                                                            {"~", Kind::other},
                                                            {"\xC3\xA9t\xC3\xA9.jpg", Kind::other}}));
  ASSERT_EQ(listed->size(), 5u);
  ASSERT_OK((*listed)[0].modified);
  // Listing times are nanoseconds since the Unix epoch: 1800000000 s give 1800000000 × 10^9 ns.
  EXPECT_EQ(*(*listed)[0].modified, std::int64_t{1800000000} * 1000000000);
  // sub, third in order, must have a time even though the test never set one.
  EXPECT_OK((*listed)[2].modified);
  for (const FolderEntry& e : *listed) {
    SCOPED_TRACE(e.name);
    auto looked_up = d->modified(e.name, "shown");
    ASSERT_OK(looked_up);
    // The time looked up by name must agree with the listing's for every entry, the folder
    // included.
    EXPECT_EQ(std::optional<std::int64_t>(*looked_up), e.modified);
  }
  auto absent = d->modified("absent", "shown\\absent");
  ASSERT_FALSE(absent.has_value());
  // The text after the prefix comes from the system and is not compared.
  EXPECT_TRUE(absent.error().text().starts_with("lstat shown\\absent: ")) << absent.error().text();
}

TEST_F(WindowsFolder, OpensChildrenThroughTheHandle) {
  mkdir("d");
  mkdir("d\\sub");
  write("d\\sub\\\xC3\xA9.jpg", "12345");
  auto d = Folder::Open(at("d"));
  ASSERT_OK(d);
  auto sub = d->openFolder("sub", "shown\\sub");
  ASSERT_OK(sub);
  ASSERT_TRUE(sub->has_value());
  // The shown name only feeds messages and need not match the real one.
  auto file = (*sub)->openFile("\xC3\xA9.jpg", "shown\\sub\\e.jpg");
  ASSERT_OK(file);
  EXPECT_EQ(file->size, 5);

  // A folder is refused as a file with the same fixed text as on POSIX.
  EXPECT_EQ(d->openFile("sub", "shown\\sub").error().text(), "not a regular file");
  auto absent = d->openFile("absent", "shown\\absent");
  ASSERT_FALSE(absent.has_value());
  EXPECT_TRUE(absent.error().text().starts_with("open shown\\absent: ")) << absent.error().text();
  auto no_folder = d->openFolder("absent", "shown\\absent");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_TRUE(no_folder.error().text().starts_with("open shown\\absent: ")) << no_folder.error().text();
  // An embedded NUL is refused here with a lowercase invalid argument.
  EXPECT_EQ(d->openFile(std::string("a\0b", 3), "shown\\nul").error().text(), "open shown\\nul: invalid argument");

  auto real = OpenRegularFileNoFollow(at("d\\sub\\\xC3\xA9.jpg"));
  ASSERT_OK(real);
  EXPECT_EQ(real->size, 5);
  EXPECT_EQ(OpenRegularFileNoFollow(at("d")).error().text(), "not a regular file");
  const std::string nul = at(std::string("a\0b", 3));
  EXPECT_EQ(OpenRegularFileNoFollow(nul).error().text(), "open " + nul + ": invalid argument");
}

TEST_F(WindowsFolder, ReparsePointsAreLinksAndNeverEntered) {
  mkdir("d");
  mkdir("outside");
  write("outside\\far.jpg", "x");
  platform::FolderLink linked(at("d\\linked"), at("outside"));
  // The test skips when FolderLink made no reparse point; how() names the kind that was made and
  // is traced, so a failure shows which.
  if (linked.how().empty()) GTEST_SKIP() << "this system makes no reparse point for an unprivileged test";
  SCOPED_TRACE(linked.how());
  auto d = Folder::Open(at("d"));
  ASSERT_OK(d);
  auto listed = d->list("d");
  ASSERT_OK(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The reparse point is the only entry and is listed as link, never as folder.
  EXPECT_EQ((*listed)[0].kind, FolderEntry::Kind::link);
  // Opened all the same (Wine follows a host's link), but never handed out
  // as a folder.
  auto sub = d->openFolder("linked", "shown\\linked");
  if (sub.has_value()) {
    EXPECT_FALSE(sub->has_value());
  }
  // It is not opened as a file either.
  EXPECT_FALSE(d->openFile("linked", "shown\\linked").has_value());
}

TEST(CleanPath, WindowsRules) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "."},
      {"\\", "\\"},
      {"/", "\\"},
      {"a/b\\c", "a\\b\\c"},
      {"a\\\\b\\", "a\\b"},
      {".\\a\\.", "a"},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:/card/DCIM", "C:\\card\\DCIM"},
      {"C:card\\..\\..\\x", "C:..\\x"},
      {"C:\\card\\..\\..\\x", "C:\\x"},
      {"C:\\x\\elsewhere\\..\\card\\.\\DCIM", "C:\\x\\card\\DCIM"},
      {"\\\\server\\share\\card\\DCIM", "\\\\server\\share\\card\\DCIM"},
      {"//server/share/../DCIM", "\\\\server\\share\\DCIM"},
      {"a\\..", "."},
      {"..\\..\\a\\..\\b", "..\\..\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.want);
  }
}

}  // namespace
}  // namespace qm
