// The folder handle against symbolic links, FIFOs and renames, which POSIX
// systems make at will (the Windows handle: folder_windows_test.cpp), and
// the POSIX path cleaning.
#include "base/folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/path.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm {
namespace {

// Each test gets its own TestDir; at joins a relative name onto it, and the helpers make files,
// folders, links and times there, failing through ASSERT when a system call returns nonzero.
class FolderTest : public ::testing::Test {
 protected:
  std::string at(const std::string& rel) const { return dir_.path() + "/" + rel; }
  void write(const std::string& rel, const std::string& data) const { std::ofstream(at(rel)) << data; }
  void mkdir(const std::string& rel) const { ASSERT_EQ(::mkdir(at(rel).c_str(), 0700), 0); }
  void link(const std::string& target, const std::string& rel) const {
    ASSERT_EQ(::symlink(target.c_str(), at(rel).c_str()), 0);
  }
  void touch(const std::string& rel, std::int64_t sec, long nsec) const {
    const timespec ts[2] = {{sec, nsec}, {sec, nsec}};
    // Access and modification times are both set, and AT_SYMLINK_NOFOLLOW sets a link's own times
    // rather than its target's, which the nanosecond test depends on.
    ASSERT_EQ(::utimensat(AT_FDCWD, at(rel).c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
  }
  Folder open(const std::string& rel) const {
    // Throws rather than asserting, since ASSERT cannot be used in a function that returns a
    // value; gtest reports the exception as a failure.
    auto f = Folder::Open(at(rel));
    if (!f) throw std::runtime_error(f.error().text());
    return std::move(*f);
  }

  TestDir dir_;
};

// What the tests below make beside a real folder ("linked" a link to one,
// "file" a file, "absent" nothing), each refused as a folder with its reason.
struct NotAFolder {
  const char* name;
  const char* message;
};
constexpr NotAFolder kNotFolders[] = {
    {"linked", "Not a directory"}, {"file", "Not a directory"}, {"absent", "No such file or directory"}};

TEST_F(FolderTest, OpenRefusesALinkAndWhatIsNoFolder) {
  mkdir("real");
  // The link is absolute and its target is a real folder, so its refusal can come only from not
  // following links.
  link(at("real"), "linked");
  write("file", "x");
  EXPECT_OK(Folder::Open(at("real")));
  for (const NotAFolder& c : kNotFolders) {
    SCOPED_TRACE(c.name);
    auto f = Folder::Open(at(c.name));
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().text(), "open " + at(c.name) + ": " + c.message);
  }
}

TEST_F(FolderTest, ListsInByteOrderWithKinds) {
  mkdir("d");
  for (const char* name : {"b", "B", "a.jpg", "\xC3\xA9", "~"}) write(std::string("d/") + name, "x");
  mkdir("d/sub");
  link("a.jpg", "d/to-file");
  link(at("d/sub"), "d/to-folder");
  link("missing", "d/dangling");
  ASSERT_EQ(::mkfifo(at("d/pipe").c_str(), 0600), 0);
  using Kind = FolderEntry::Kind;
  // Byte order puts B (0x42) before a and ~ (0x7E) before the two-byte é; every link, whether to a
  // file, a folder or nothing, is listed as link, and the FIFO as other.
  const std::vector<std::pair<std::string, Kind>> want = {
      {"B", Kind::other},    {"a.jpg", Kind::other},    {"b", Kind::other},      {"dangling", Kind::link},
      {"pipe", Kind::other}, {"sub", Kind::folder},     {"to-file", Kind::link}, {"to-folder", Kind::link},
      {"~", Kind::other},    {"\xC3\xA9", Kind::other},  // bytes above 127 after ASCII
  };
  auto listed = open("d").list("d");
  ASSERT_OK(listed);
  std::vector<std::pair<std::string, Kind>> got;
  for (const FolderEntry& e : *listed) {
    got.emplace_back(e.name, e.kind);
    EXPECT_FALSE(e.modified.has_value()) << e.name << ": this listing gives no times";
  }
  EXPECT_EQ(got, want);
}

TEST_F(FolderTest, ChildFoldersAreReachedThroughTheHandleNotTheName) {
  mkdir("d");
  mkdir("d/sub");
  write("d/sub/photo", "abc");
  Folder d = open("d");
  // After the rename and a new empty d, only a lookup through the open handle can find sub and
  // photo.
  ASSERT_EQ(::rename(at("d").c_str(), at("moved").c_str()), 0);
  mkdir("d");  // the old name now names another folder
  // The second argument is only the name used in error messages.
  auto sub = d.openFolder("sub", "where/sub");
  ASSERT_OK(sub);
  // The result holds an optional folder, which must be present here.
  ASSERT_TRUE(sub->has_value());
  auto file = (*sub)->openFile("photo", "where/sub/photo");
  ASSERT_OK(file);
  EXPECT_EQ(file->size, 3);
  char buf[8];
  // Three bytes read through the descriptor show it is the real file.
  EXPECT_EQ(::read(file->file.get(), buf, sizeof buf), 3);
}

TEST_F(FolderTest, OpenFolderRefusesLinksAndFiles) {
  mkdir("d");
  mkdir("outside");
  link(at("outside"), "d/linked");
  write("d/file", "x");
  const Folder d = open("d");
  for (const NotAFolder& c : kNotFolders) {
    SCOPED_TRACE(c.name);
    auto sub = d.openFolder(c.name, std::string("shown/") + c.name);
    ASSERT_FALSE(sub.has_value());
    EXPECT_EQ(sub.error().text(), std::string("open shown/") + c.name + ": " + c.message);
  }
}

TEST_F(FolderTest, OpenFileGivesOnlyRegularFilesWithoutBlocking) {
  mkdir("d");
  write("d/real", "12345");
  link("real", "d/link");
  link("missing", "d/dangling");
  mkdir("d/folder");
  ASSERT_EQ(::mkfifo(at("d/fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
  const Folder d = open("d");
  auto real = d.openFile("real", "shown/real");
  ASSERT_OK(real);
  EXPECT_EQ(real->size, 5);
  struct Case {
    const char* name;
    std::string want;
  };
  // Whatever is not a regular file, a link to one included, fails with a fixed text and no path;
  // only a failed open names the shown path and the system message, and an empty name fails as
  // absent.
  for (const Case& c : {Case{"link", "not a regular file"}, Case{"dangling", "not a regular file"},
                        Case{"folder", "not a regular file"}, Case{"fifo", "not a regular file"},
                        Case{"absent", "open shown/absent: No such file or directory"},
                        Case{"", "open shown/: No such file or directory"}}) {
    SCOPED_TRACE(c.name);
    auto f = d.openFile(c.name, std::string("shown/") + c.name);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().text(), c.want);
  }
  // A name with an embedded NUL must fail with Invalid argument instead of being cut short and
  // opening real.
  auto nul = d.openFile(std::string("real\0x", 6), "shown/nul");
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().text(), "open shown/nul: Invalid argument");
}

TEST_F(FolderTest, OpenRegularFileByPath) {
  write("real", "1234");
  link("real", "link");
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  auto real = OpenRegularFileNoFollow(at("real"));
  ASSERT_OK(real);
  EXPECT_EQ(real->size, 4);
  // The same no-follow and regular-file rules apply to a full path.
  EXPECT_EQ(OpenRegularFileNoFollow(at("link")).error().text(), "not a regular file");
  EXPECT_EQ(OpenRegularFileNoFollow(at("fifo")).error().text(), "not a regular file");
  EXPECT_EQ(OpenRegularFileNoFollow(dir_.path()).error().text(), "not a regular file");
  EXPECT_EQ(OpenRegularFileNoFollow(at("absent")).error().text(),
            "open " + at("absent") + ": No such file or directory");
  const std::string nul = at(std::string("real\0", 5));
  EXPECT_EQ(OpenRegularFileNoFollow(nul).error().text(), "open " + nul + ": Invalid argument");
}

TEST_F(FolderTest, ModifiedIsTheEntrysOwnTimeToTheNanosecond) {
  mkdir("d");
  write("d/file", "x");
  link("file", "d/link");
  touch("d/file", 1800000000, 123456789);
  touch("d/link", 1700000000, 1);
  const Folder d = open("d");
  auto file = d.modified("file", "shown/file");
  ASSERT_OK(file);
  // 1800000000 s and 123456789 ns give 1800000000123456789 ns; the link's own, different time
  // proves the entry itself is read and not its target.
  EXPECT_EQ(*file, 1800000000123456789);
  auto linked = d.modified("link", "shown/link");
  ASSERT_OK(linked);
  EXPECT_EQ(*linked, 1700000000000000001);
  auto absent = d.modified("absent", "shown/absent");
  ASSERT_FALSE(absent.has_value());
  // Its errors are named after lstat, followed by the shown name.
  EXPECT_EQ(absent.error().text(), "lstat shown/absent: No such file or directory");
}

// Cleaning is lexical: repeated and trailing slashes and . go, .. drops the name before it, at the
// root it is dropped (/../a gives /a), at the start of a relative path it is kept, and an empty
// result becomes a single dot.
TEST(CleanPath, PosixRules) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "."},
      {"/", "/"},
      {"a", "a"},
      {"a/", "a"},
      {"a//b", "a/b"},
      {"./a/.", "a"},
      {"/card/DCIM", "/card/DCIM"},
      {"/card//DCIM/", "/card/DCIM"},
      {"/x/./card/./DCIM", "/x/card/DCIM"},
      {"/x/elsewhere/../card/DCIM", "/x/card/DCIM"},
      {"/../a", "/a"},
      {"/a/../..", "/"},
      {"a/..", "."},
      {"../a", "../a"},
      {"../../a/../b", "../../b"},
      {"a/../../b", "../b"},
      {"a\\b/..", "."},  // a backslash is part of a name here
      {"..a/b..", "..a/b.."},
      {".../b", ".../b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.want);
  }
}

}  // namespace
}  // namespace qm
