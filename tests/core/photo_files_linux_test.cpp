// Reading photo files and walking DCIM folders on Linux, with the special
// files (symbolic links, FIFOs) only POSIX systems make at will, and a read
// that fails through a seccomp filter. The Windows
// walk: tests/windows/photo_windows_test.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/hash.h"
#include "child_posix.h"
#include "core/photo.h"
#include "core/photo_scan.h"
#include "photo_fixture.h"
#include "syscall_filter_linux.h"

namespace qm {
namespace {

using namespace photo_fixture;

// ---- files and folders ----

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qm-photo-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = std::filesystem::canonical(tmpl).string();  // photo paths come back cleaned
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(std::string_view rel) const { return path + "/" + std::string(rel); }

  void mkdirs(std::string_view rel) const { std::filesystem::create_directories(*this / rel); }
  void write(std::string_view rel, const Bytes& data) const {
    std::filesystem::create_directories(std::filesystem::path(*this / rel).parent_path());
    std::ofstream(*this / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  void link(std::string_view target, std::string_view rel) const {
    std::filesystem::create_symlink(target, *this / rel);
  }
  void touch(std::string_view rel, std::int64_t sec, long nsec = 0) const {
    const timespec ts[2] = {{sec, nsec}, {sec, nsec}};
    if (::utimensat(AT_FDCWD, (*this / rel).c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
      throw std::runtime_error("utimensat");
  }

  std::string path;
};

TEST(PhotoRead, FillsPathAndSize) {
  TempDir dir;
  const Bytes file = cameraJpeg() + Bytes(5000, 0x77);
  dir.write("a.jpg", file);
  auto p = ReadPhoto(dir / "a.jpg");
  ASSERT_TRUE(p) << faultText(p);
  EXPECT_EQ(p->Path, dir / "a.jpg");
  EXPECT_EQ(p->Size, static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(p->Make, "Quellmark");
  EXPECT_EQ(p->SHA256, Hash(exifBody(tiff({.tags = kCamera}))));
  EXPECT_TRUE(Eligible(*p));
}

TEST(PhotoRead, Faults) {
  TempDir dir;
  dir.write("real.jpg", cameraJpeg());
  dir.link("real.jpg", "link.jpg");
  dir.mkdirs("folder.jpg");
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  dir.write("empty.jpg", {});
  struct Case {
    const char* name;
    std::string want;
  };
  const Case cases[] = {
      {"missing.jpg", "photo: open " + (dir / "missing.jpg") + ": No such file or directory"},
      {"link.jpg", "photo: not a regular file"},
      {"folder.jpg", "photo: not a regular file"},
      {"fifo.jpg", "photo: not a regular file"},  // and no blocking open
      {"empty.jpg", "photo: not JPEG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(faultText(ReadPhoto(dir / c.name)), c.want);
  }
}

// Only the first 2 MiB of a file are read: an EXIF segment that starts below
// the limit but ends above it is cut short.
TEST(PhotoRead, ReadsAtMost2MiB) {
  const Bytes full = segment(0xE0, Bytes(65533, 0));
  Bytes padded = soi();
  for (int i = 0; i < 31; ++i) padded = padded + full;  // 2,031,649 bytes
  const Bytes body = exifBody(tiff({.tags = kCamera}));
  padded = padded + segment(0xE1, body + Bytes(65533 - body.size(), 0));  // ends at 2,097,186
  padded = padded + kScanData;
  EXPECT_TRUE(parse(padded)) << "no limit of its own in ParseEXIF";
  TempDir dir;
  dir.write("big.jpg", padded);
  EXPECT_EQ(faultText(ReadPhoto(dir / "big.jpg")), "photo: unexpected EOF");
}

// ---- ScanPhotos ----

std::vector<std::string> relPaths(const TempDir& dir, const std::vector<Photo>& photos) {
  std::vector<std::string> out;
  for (const auto& p : photos) out.push_back(p.Path.substr(dir.path.size() + 1));
  return out;
}
using Paths = std::vector<std::string>;

TEST(PhotoScan, NewestFirstThenGreaterPath) {
  TempDir dir;
  for (auto name : {"DCIM/100CAM/A.JPG", "DCIM/100CAM/B.JPG", "DCIM/101CAM/C.JPG", "DCIM/D.JPG"}) {
    dir.write(name, cameraJpeg());
  }
  dir.touch("DCIM/100CAM/A.JPG", 1000);
  dir.touch("DCIM/100CAM/B.JPG", 2000);
  dir.touch("DCIM/101CAM/C.JPG", 1000, 1);  // one nanosecond newer than A
  dir.touch("DCIM/D.JPG", 1000);            // equal to A; "DCIM/D" > "DCIM/1"
  auto r = ScanPhotos(Context::Background(), dir.path);
  EXPECT_FALSE(r.error) << r.error->text();
  EXPECT_EQ(relPaths(dir, r.photos),
            (Paths{"DCIM/100CAM/B.JPG", "DCIM/101CAM/C.JPG", "DCIM/D.JPG", "DCIM/100CAM/A.JPG"}));
  ASSERT_EQ(r.photos.size(), 4u);
  EXPECT_EQ(r.photos[0].Size, static_cast<std::int64_t>(cameraJpeg().size()));
  EXPECT_EQ(r.photos[0].Software, "V1.1.3");

  dir.touch("DCIM/100CAM/B.JPG", 1000);  // all equal now: byte-wise greater path first
  dir.touch("DCIM/101CAM/C.JPG", 1000);
  r = ScanPhotos(Context::Background(), dir.path);
  EXPECT_EQ(relPaths(dir, r.photos),
            (Paths{"DCIM/D.JPG", "DCIM/101CAM/C.JPG", "DCIM/100CAM/B.JPG", "DCIM/100CAM/A.JPG"}));
}

// Only the newest photo is digested, wherever the walk meets it; the digest
// is that of its own EXIF body, as ReadPhoto gives it.
TEST(PhotoScan, DigestsTheNewestPhotoAlone) {
  TempDir dir;
  const Paths names = {"DCIM/100CAM/A.JPG", "DCIM/100CAM/B.JPG", "DCIM/101CAM/C.JPG"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::vector<Tag> tags = kCamera;
    tags[2].value = "V1.1." + std::to_string(i) + '\0';  // a body of its own
    dir.write(names[i], cameraJpeg(tags));
  }
  for (const auto& newest : names) {
    SCOPED_TRACE(newest);
    for (const auto& name : names) dir.touch(name, name == newest ? 2000 : 1000);
    auto r = ScanPhotos(Context::Background(), dir.path);
    ASSERT_FALSE(r.error) << r.error->text();
    ASSERT_EQ(r.photos.size(), 3u);
    EXPECT_EQ(relPaths(dir, {r.photos[0]}), Paths{newest});
    auto read = ReadPhoto(dir / newest);
    ASSERT_TRUE(read) << faultText(read);
    EXPECT_EQ(r.photos[0].SHA256, read->SHA256);
    EXPECT_EQ(r.photos[1].SHA256, "");
    EXPECT_EQ(r.photos[2].SHA256, "");
  }
}

TEST(PhotoScan, ExtensionRule) {
  TempDir dir;
  const Bytes photo = cameraJpeg();
  for (auto name : {"a.jpg", "b.JPG", "c.JpEg", "d.jpeg", "e.JPG.txt", "jpg", "f.jpg.", "g.jpe", ".jpg", "h.jpg\\x",
                    "i\\j.jpg", "k.j\xC3\xA9g", "sub.jpg/noext", "sub.jpg/l.jpeg"}) {
    dir.write(std::string("DCIM/") + name, photo);
  }
  dir.write("DCIM/broken.jpg", bytes("not a photo at all"));
  dir.write("DCIM/other.jpg", cameraJpeg({{271, "Other"}, {272, "X"}, {305, "1"}}));  // readable, not eligible
  auto r = ScanPhotos(Context::Background(), dir.path + "/");
  EXPECT_FALSE(r.error) << r.error->text();
  auto got = relPaths(dir, r.photos);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Paths{"DCIM/.jpg", "DCIM/a.jpg", "DCIM/b.JPG", "DCIM/c.JpEg", "DCIM/d.jpeg", "DCIM/i\\j.jpg",
                        "DCIM/other.jpg", "DCIM/sub.jpg/l.jpeg"}));
}

TEST(PhotoScan, RootIsJoinedAsAPath) {
  TempDir dir;
  dir.write("card/DCIM/a.jpg", cameraJpeg());
  dir.mkdirs("elsewhere");
  for (std::string root : {dir / "card", dir / "card/", dir / "card//", dir / "./card/.", dir / "elsewhere/../card"}) {
    SCOPED_TRACE(root);
    auto r = ScanPhotos(Context::Background(), root);
    ASSERT_EQ(r.photos.size(), 1u);
    EXPECT_EQ(r.photos[0].Path, dir / "card/DCIM/a.jpg");
  }
}

TEST(PhotoScan, SixLevelsAreEnteredTheSeventhIsNot) {
  TempDir dir;
  dir.write("DCIM/1/2/3/4/5/6/six.jpg", cameraJpeg());
  dir.write("DCIM/1/2/3/4/5/6/7/seven.jpg", cameraJpeg());
  dir.write("DCIM/1/2/3/4/5/6/7/8/eight.jpg", cameraJpeg());
  dir.write("DCIM/top.jpg", cameraJpeg());
  auto r = ScanPhotos(Context::Background(), dir.path);
  EXPECT_FALSE(r.error);
  auto got = relPaths(dir, r.photos);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Paths{"DCIM/1/2/3/4/5/6/six.jpg", "DCIM/top.jpg"}));
}

TEST(PhotoScan, SymbolicLinksAreIgnored) {
  TempDir dir;
  dir.write("DCIM/real.jpg", cameraJpeg());
  dir.write("outside/far.jpg", cameraJpeg());
  dir.link("real.jpg", "DCIM/alias.jpg");
  dir.link(dir / "outside", "DCIM/linked");
  dir.link("missing.jpg", "DCIM/dangling.jpg");
  auto r = ScanPhotos(Context::Background(), dir.path);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(relPaths(dir, r.photos), (Paths{"DCIM/real.jpg"}));
}

TEST(PhotoScan, NonRegularFilesAreSkipped) {
  TempDir dir;
  dir.write("DCIM/real.jpg", cameraJpeg());
  ASSERT_EQ(::mkfifo((dir / "DCIM/pipe.jpg").c_str(), 0600), 0);
  auto r = ScanPhotos(Context::Background(), dir.path);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(relPaths(dir, r.photos), (Paths{"DCIM/real.jpg"}));
}

TEST(PhotoScan, DcimUnavailable) {
  TempDir dir;
  dir.mkdirs("none");
  dir.write("file/DCIM", cameraJpeg());
  dir.write("target/DCIM/a.jpg", cameraJpeg());
  dir.mkdirs("link");
  dir.link(dir / "target/DCIM", "link/DCIM");
  for (auto root : {"none", "file", "link", "absent"}) {
    SCOPED_TRACE(root);
    auto r = ScanPhotos(Context::Background(), dir / root);
    EXPECT_TRUE(r.photos.empty());
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "photo: DCIM unavailable");
  }
}

// Walked newest name first: DCIM, c, c/q.jpg, b, b/g, b/f*, a, a/p.jpg: 6
// entries besides the files in b, and a cut falls on the oldest names.
TEST(PhotoScan, EntryLimit) {
  TempDir dir;
  dir.write("DCIM/a/p.jpg", cameraJpeg());
  dir.write("DCIM/c/q.jpg", cameraJpeg());
  dir.mkdirs("DCIM/b");
  for (int i = 0; i < 19994; ++i) {
    const int fd = ::open((dir / ("DCIM/b/f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  for (int i = 0; i < 5; ++i) dir.link("f0", "DCIM/b/link" + std::to_string(i));  // not counted

  auto r = ScanPhotos(Context::Background(), dir.path);  // exactly 20,000
  EXPECT_FALSE(r.error) << r.error->text();
  EXPECT_EQ(r.photos.size(), 2u);

  dir.write("DCIM/b/g", {});  // the 20,001st entry is a/p.jpg
  r = ScanPhotos(Context::Background(), dir.path);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(), "scan_limit: too many files; choose a photo");
  EXPECT_EQ(r.error->code(), "scan_limit");
  EXPECT_EQ(relPaths(dir, r.photos), (Paths{"DCIM/c/q.jpg"}));
}

// In DCIM the camera's folders (three digits, five characters) come first,
// highest number first, then every other entry in reverse byte order.
TEST(PhotoScan, TheCamerasFoldersComeFirstHighestNumberFirst) {
  TempDir dir;
  for (const char* rel : {"DCIM/Camera/c.jpg", "DCIM/100QMARK/a.jpg", "DCIM/102QMARK/b.jpg", "DCIM/101AB_12/d.jpg",
                          "DCIM/99QMARKS/e.jpg", "DCIM/100QMARK.jpg", "DCIM/100-QMAR/f.jpg", "DCIM/10QMARK/g.jpg"}) {
    dir.write(rel, cameraJpeg());
  }
  Paths visited;
  photo_scan::scan(Context::Background(), dir.path,
                   [&](const Photo& p) { visited.push_back(p.Path.substr(dir.path.size() + 1)); });
  EXPECT_EQ(visited, (Paths{"DCIM/102QMARK/b.jpg", "DCIM/101AB_12/d.jpg", "DCIM/100QMARK/a.jpg", "DCIM/Camera/c.jpg",
                            "DCIM/99QMARKS/e.jpg", "DCIM/10QMARK/g.jpg", "DCIM/100QMARK.jpg", "DCIM/100-QMAR/f.jpg"}));
}

// A phone's folder of 20,000 files beside the camera's: the limit still
// ends the walk, but only after the camera's photo was read.
TEST(PhotoScan, APhonesFolderDoesNotHideTheCamerasPhotos) {
  TempDir dir;
  dir.write("DCIM/100QMARK/QM000001.JPG", cameraJpeg());
  dir.mkdirs("DCIM/Camera");
  for (std::size_t i = 0; i < kMaxScanEntries; ++i) {
    const int fd =
        ::open((dir / ("DCIM/Camera/VID_" + std::to_string(i) + ".mp4")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto r = ScanPhotos(Context::Background(), dir.path);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code(), "scan_limit");
  EXPECT_EQ(relPaths(dir, r.photos), (Paths{"DCIM/100QMARK/QM000001.JPG"}));
}

TEST(PhotoScan, CancelledBeforeTheStart) {
  TempDir dir;
  dir.write("DCIM/a.jpg", cameraJpeg());
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto r = ScanPhotos(ctx, dir.path);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->text(), "context canceled");
  EXPECT_TRUE(r.photos.empty());
}

// The hook runs after a photo is read and before its time is looked up. The
// walk visits e.jpg, c, c/d.jpg, b.jpg, a.jpg, in that order.
TEST(PhotoScan, StopsAtTheNextEntryKeepingPhotosFoundSoFar) {
  TempDir dir;
  for (auto name : {"DCIM/a.jpg", "DCIM/b.jpg", "DCIM/c/d.jpg", "DCIM/e.jpg"}) dir.write(name, cameraJpeg());
  struct Case {
    const char* name;
    std::function<void(const Photo&, const std::function<void()>&)> hook;
    std::string want;
    Paths photos;
  };
  const Case cases[] = {
      {"cancelled",
       [](const Photo& p, auto& cancel) {
         if (p.Path.ends_with("d.jpg")) cancel();
       },
       "context canceled",
       {"DCIM/e.jpg", "DCIM/c/d.jpg"}},
      {"folder vanished",
       [&](const Photo& p, auto&) {
         if (p.Path.ends_with("e.jpg")) std::filesystem::rename(dir / "DCIM/c", dir / "c");
       },
       "open " + (dir / "DCIM/c") + ": No such file or directory",
       {"DCIM/e.jpg"}},
      {"photo vanished before its time",
       [&](const Photo& p, auto&) {
         if (p.Path.ends_with("b.jpg")) std::filesystem::rename(dir / "DCIM/b.jpg", dir / "b.jpg");
       },
       "lstat " + (dir / "DCIM/b.jpg") + ": No such file or directory",
       {"DCIM/e.jpg", "DCIM/c/d.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    auto r = photo_scan::scan(ctx, dir.path, [&](const Photo& p) { c.hook(p, cancel); });
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), c.want);
    EXPECT_EQ(r.error->code(), "unknown");
    std::error_code ignored;
    std::filesystem::rename(dir / "c", dir / "DCIM/c", ignored);
    std::filesystem::rename(dir / "b.jpg", dir / "DCIM/b.jpg", ignored);
    // Times are equal or close; compare as a set.
    auto got = relPaths(dir, r.photos);
    std::sort(got.begin(), got.end(), std::greater<>());
    EXPECT_EQ(got, c.photos);
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// A photo the card fails to read ends the scan with that error and the
// damaged-card hint: the owner is not sent back to take a photo that is
// there.
TEST(PhotoScan, ACardThatFailsToReadIsSaidNotTakenForNoPhoto) {
  TempDir dir;
  dir.write("DCIM/100QMARK/QM_0001.JPG", cameraJpeg());
  const std::string got = TextFromChild([&]() -> std::string {
    if (!FailSyscallsWithEio({SYS_read})) return "no filter";
    auto r = ScanPhotos(Context::Background(), dir.path);
    if (!r.error) return "no error, " + std::to_string(r.photos.size()) + " photos";
    return r.error->text() + (r.error->hint() == Error::Hint::card_damaged ? " [damaged]" : "");
  });
  EXPECT_TRUE(got.starts_with("photo: read ")) << got;
  EXPECT_NE(got.find(std::strerror(EIO)), std::string::npos) << got;
  EXPECT_TRUE(got.ends_with(" [damaged]")) << got;
}

}  // namespace
}  // namespace qm
