// Reading photos and walking a card's DCIM folder on Windows: paths with
// the system's separators, times from the listing, reparse points ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/photo.h"
#include "core/photo_fixture.h"
#include "reparse.h"
#include "result_assert.h"
#include "win_fixture.h"

namespace qm {
namespace {

using namespace photo_fixture;
using platform::WinTestDir;

// The fixture gives each test a fresh folder, with helpers that write files below it, set their
// modification times and strip the folder prefix from scanned paths.
class WindowsPhotos : public ::testing::Test {
 protected:
  // Writes `rel` (with "\" between folders) below the test folder.
  void write(const std::string& rel, const Bytes& data = cameraJpeg()) const {
    // Building the path from std::u8string reads rel's bytes as UTF-8, so non-ASCII names in the
    // tests become the intended wide characters.
    const std::filesystem::path p =
        std::filesystem::path(dir_.path()) / std::filesystem::path(std::u8string(rel.begin(), rel.end()));
    // Parent folders are created first, so deep paths such as the seven-level one can be written
    // in one call.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  void touch(const std::string& rel, std::int64_t seconds) const {
    // The time is counted in seconds since the Unix epoch and converted through sys_seconds to the
    // file clock that last_write_time expects.
    const std::chrono::sys_seconds when{std::chrono::seconds(seconds)};
    std::filesystem::last_write_time(dir_ / rel, std::chrono::file_clock::from_sys(when));
  }
  std::vector<std::string> paths(const ScanResult& r) const {
    std::vector<std::string> out;
    // Drops the test folder and the backslash after it, so "<dir>\card\DCIM\D.JPG" becomes
    // "card\DCIM\D.JPG"; every photo path must begin with the folder's path.
    for (const auto& p : r.photos) out.push_back(p.Path.substr(dir_.path().size() + 1));
    return out;
  }

  WinTestDir dir_;
};

TEST_F(WindowsPhotos, ReadPhotoFillsPathAndSizeAndRefusesWhatIsNoFile) {
  // 5000 filler bytes follow the camera JPEG, so Size must count the whole file and not just the
  // image data.
  const Bytes file = cameraJpeg() + Bytes(5000, 0x77);
  write("a.jpg", file);
  auto p = ReadPhoto(dir_ / "a.jpg");
  ASSERT_OK(p);
  EXPECT_EQ(p->Path, dir_ / "a.jpg");
  EXPECT_EQ(p->Size, static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(p->Software, "V1.1.3");
  EXPECT_TRUE(Eligible(*p));

  std::filesystem::create_directories(dir_ / "folder.jpg");
  // A folder whose name ends in .jpg is refused, not read.
  EXPECT_EQ(ReadPhoto(dir_ / "folder.jpg").error().text(), "photo: not a regular file");
  auto missing = ReadPhoto(dir_ / "missing.jpg");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code(), "photo");
  // Only the prefix is checked, because the system's message after the colon can vary.
  EXPECT_TRUE(missing.error().text().starts_with("photo: open " + (dir_ / "missing.jpg") + ": "))
      << missing.error().text();
  // The six-character string keeps the embedded NUL, and ReadPhoto reports it as an invalid
  // argument.
  EXPECT_EQ(ReadPhoto(dir_ / std::string("a\0.jpg", 6)).error().text(),
            "photo: open " + (dir_ / std::string("a\0.jpg", 6)) + ": invalid argument");
}

TEST_F(WindowsPhotos, ScanNewestFirstWithTheSystemsSeparators) {
  for (auto name :
       {"card\\DCIM\\100CAM\\A.JPG", "card\\DCIM\\100CAM\\B.JPG", "card\\DCIM\\101CAM\\C.JPG", "card\\DCIM\\D.JPG"}) {
    write(name);
  }
  // B is the newest and C comes next; A and D share the same time, and the tie is broken by
  // comparing their paths, with the greater path first.
  touch("card\\DCIM\\100CAM\\A.JPG", 1800000000);
  touch("card\\DCIM\\100CAM\\B.JPG", 1800000200);
  touch("card\\DCIM\\101CAM\\C.JPG", 1800000100);
  touch("card\\DCIM\\D.JPG", 1800000000);  // equal to A; "...\\D" > "...\\1"
  // However the card's path is written, the photos' paths come out clean.
  for (const std::string& root :
       {dir_ / "card", dir_ / "card\\", dir_.path() + "/card/", dir_ / "card\\.\\", dir_ / "elsewhere\\..\\card"}) {
    SCOPED_TRACE(root);
    // Trailing separators, forward slashes, "." and ".." in the root all give the same clean
    // backslash paths.
    auto r = ScanPhotos(Context::Background(), root);
    EXPECT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(paths(r), (std::vector<std::string>{"card\\DCIM\\100CAM\\B.JPG", "card\\DCIM\\101CAM\\C.JPG",
                                                  "card\\DCIM\\D.JPG", "card\\DCIM\\100CAM\\A.JPG"}));
  }
}

TEST_F(WindowsPhotos, ScanRulesForNamesAndDepth) {
  // Only .jpg and .jpeg pass, in any case, even as a bare ".jpg"; "e.JPG.txt", "jpg", "g.jpe" and
  // "noext" do not, and neither does seven.jpg, whose depth below DCIM exceeds six.jpg's.
  for (auto name :
       {"a.jpg", "b.JPG", "c.JpEg", "d.jpeg", "e.JPG.txt", "jpg", "g.jpe", ".jpg", "sub.jpg\\noext", "sub.jpg\\l.jpeg",
        "1\\2\\3\\4\\5\\6\\six.jpg", "1\\2\\3\\4\\5\\6\\7\\seven.jpg", "\xC3\xA9t\xC3\xA9.jpg"}) {
    write(std::string("DCIM\\") + name);
  }
  // A .jpg file that is not a photo is left out of the result rather than reported as an error.
  write("DCIM\\broken.jpg", bytes("not a photo at all"));
  auto r = ScanPhotos(Context::Background(), dir_.path());
  EXPECT_FALSE(r.error) << r.error->text();
  auto got = paths(r);
  // Sorting the paths means only which files were found is compared, not the scan's order.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"DCIM\\.jpg", "DCIM\\1\\2\\3\\4\\5\\6\\six.jpg", "DCIM\\a.jpg",
                                           "DCIM\\b.JPG", "DCIM\\c.JpEg", "DCIM\\d.jpeg", "DCIM\\sub.jpg\\l.jpeg",
                                           "DCIM\\\xC3\xA9t\xC3\xA9.jpg"}));
}

TEST_F(WindowsPhotos, DcimUnavailableAndCancelled) {
  std::filesystem::create_directories(dir_ / "none");
  write("file\\DCIM", bytes("a file"));
  // An empty card, a DCIM that is a file, and an absent root all give the same error.
  for (const char* root : {"none", "file", "absent"}) {
    SCOPED_TRACE(root);
    auto r = ScanPhotos(Context::Background(), dir_ / root);
    EXPECT_TRUE(r.photos.empty());
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "photo: DCIM unavailable");
  }
  write("card\\DCIM\\a.jpg");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The context is already cancelled when the scan starts, so the photo that exists is never
  // returned.
  cancel();
  auto r = ScanPhotos(ctx, dir_ / "card");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(), "context canceled");
  EXPECT_TRUE(r.photos.empty());
}

TEST_F(WindowsPhotos, ReparsePointsAreIgnored) {
  write("card\\DCIM\\real.jpg");
  write("outside\\far.jpg");
  write("target\\DCIM\\a.jpg");
  // A folder link inside DCIM is skipped, so far.jpg in the linked folder is not found.
  platform::FolderLink linked_folder(dir_ / "card\\DCIM\\linked", dir_ / "outside");
  if (linked_folder.how().empty()) GTEST_SKIP() << "this system makes no reparse point for an unprivileged test";
  SCOPED_TRACE(linked_folder.how());
  auto r = ScanPhotos(Context::Background(), dir_ / "card");
  EXPECT_FALSE(r.error) << r.error->text();
  EXPECT_EQ(paths(r), std::vector<std::string>{"card\\DCIM\\real.jpg"});

  // A DCIM that is itself a link is no DCIM.
  std::filesystem::create_directories(dir_ / "linked-card");
  platform::FolderLink linked_dcim(dir_ / "linked-card\\DCIM", dir_ / "target\\DCIM");
  // The first link showed that this system can make links, so failing here stops the test instead
  // of skipping it.
  ASSERT_FALSE(linked_dcim.how().empty());
  auto linked = ScanPhotos(Context::Background(), dir_ / "linked-card");
  ASSERT_TRUE(linked.error);
  EXPECT_EQ(linked.error->text(), "photo: DCIM unavailable");
}

}  // namespace
}  // namespace qm
