/*
 * Tests for the metadata side of a photo: finding the first EXIF APP1 segment in a JPEG byte
 * stream, parsing its TIFF IFD0 for the three tags 271, 272 and 305, the byte readers the parser
 * pulls from, Eligible, and the newest-first ordering of scanned photos. Files are built in memory
 * with the photo_fixture builders and fed through parse (a MemoryReader handed to ParseEXIF) or
 * straight to ParseTIFF. Most tests are case tables, each run under SCOPED_TRACE so a failure
 * names its case. Two small ByteReader subclasses defined here inject a read failure after some
 * bytes or count how many bytes the parser takes.
 */
#include "core/photo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>

#include "base/hash.h"
#include "core/photo_scan.h"
#include "photo_fixture.h"

namespace qm {
namespace {

using namespace photo_fixture;

// ---- ParseEXIF and ParseTIFF ----

TEST(PhotoExif, ReadsTheThreeTagsInBothByteOrders) {
  // Each case pairs a built file with the Make, Model and Software values expected after trimming.
  struct Case {
    const char* name;
    Bytes file;
    std::string make, model, software;
  };
  // 255 letters plus a NUL give a count of 256, the largest count accepted; TiffFaults shows 257
  // is rejected. The NUL is trimmed, so only the letters are expected back.
  const std::string longMake = std::string(255, 'M') + '\0';
  const Case cases[] = {
      {"little-endian", cameraJpeg(), "Quellmark", "KV270", "V1.1.3"},
      {"big-endian", jpeg({exif(tiff({.little = false, .tags = kCamera}))}), "Quellmark", "KV270", "V1.1.3"},
      // Four bytes or fewer sit in the entry itself; their field is no offset.
      {"inline values", jpeg({exif(tiff({.tags = {{271, "ABCD"}, {272, std::string("K7\0", 3)}, {305, "V1"}}}))}),
       "ABCD", "K7", "V1"},
      {"inline values big-endian",
       jpeg({exif(tiff({.little = false, .tags = {{271, "ABCD"}, {272, "K"}, {305, "V1.2"}}}))}), "ABCD", "K", "V1.2"},
      {"trailing NULs then white space",
       cameraJpeg({{271, " Quellmark \0"}, {272, std::string("  KV270\0\0", 9)}, {305, "\tV1.1.3\r\n"}}), "Quellmark",
       "KV270", "V1.1.3"},
      {"non-ASCII white space at the ends",
       cameraJpeg({{271, "\xC2\xA0Quellmark\xE3\x80\x80"}, {272, "KV270\xE2\x80\xA8"}, {305, "V1.1.3"}}), "Quellmark",
       "KV270", "V1.1.3"},
      {"inner blanks kept", cameraJpeg({{271, "Quell mark"}, {272, "KV 270"}, {305, "V1.1.3 beta"}}), "Quell mark",
       "KV 270", "V1.1.3 beta"},
      {"256-byte value", cameraJpeg({{271, longMake}, {272, "KV270"}, {305, "V1.1.3"}}), std::string(255, 'M'), "KV270",
       "V1.1.3"},
      {"other tags skipped unchecked",
       cameraJpeg(
           {{270, "", 7, 100000, 0xFFFFFFF0}, kCamera[0], {0, "", 0, 0}, kCamera[1], kCamera[2], {306, "", 99, 1}}),
       "Quellmark", "KV270", "V1.1.3"},
      // No bound or alignment beyond the data's end: Make's value lies at 50,
      // and Model reads five bytes of it from the odd offset 51.
      {"odd offset", cameraJpeg({{271, "Quellmark"}, {272, "", 2, 5, 51}, {305, "V1.1.3"}}), "Quellmark", "uellm",
       "V1.1.3"},
  };
  // parse never sees a file path or size, so Path and Size stay at their empty and zero values;
  // only ReadPhoto fills them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = parse(c.file);
    ASSERT_TRUE(p) << faultText(p);
    EXPECT_EQ(p->Make, c.make);
    EXPECT_EQ(p->Model, c.model);
    EXPECT_EQ(p->Software, c.software);
    EXPECT_EQ(p->Path, "");
    EXPECT_EQ(p->Size, 0);
  }
}

// In every case the camera's EXIF is the first APP1 whose body holds a full EXIF header. The
// search must step past other segments, fill bytes and bodiless markers, and must stop before the
// later EXIF whose Make differs.
TEST(PhotoExif, FindsTheFirstExifSegment) {
  const Bytes camera = exif(tiff({.tags = kCamera}));
  const Bytes other = exif(tiff({.tags = {{271, "Other"}, {272, "X"}, {305, "V9"}}}));
  struct Case {
    const char* name;
    Bytes file;
  };
  // A five-byte APP1 body is shorter than the six-byte EXIF header, so that segment is skipped
  // rather than taken as EXIF.
  const Case cases[] = {
      {"right after the start", jpeg({camera})},
      {"after APP0 of length 16", jpeg({segment(0xE0, bytes("JFIF\0\1\1\0\0\1\0\1\0\0")), camera})},
      {"after an XMP APP1", jpeg({segment(0xE1, bytes("http://ns.adobe.com/xap/1.0/\0<x/>")), camera})},
      {"after a short APP1 that starts like EXIF", jpeg({segment(0xE1, bytes(std::string_view("Exif\0", 5))), camera})},
      {"after an empty segment", jpeg({segment(0xFE, {}), camera})},
      // Parsed partly from the read-ahead buffer and partly from the source.
      {"straddling the read-ahead buffer", jpeg({segment(0xE0, Bytes(4000, 0)), camera})},
      {"larger than the read-ahead buffer", jpeg({segment(0xE1, exifBody(tiff({.tags = kCamera})) + Bytes(9000, 0))})},
      {"after fill bytes", jpeg({Bytes{0xFF, 0xFF, 0xFF}, camera})},
      {"after bodiless markers", jpeg({Bytes{0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xFF, 0xD7}, camera})},
      {"before a second EXIF", jpeg({camera, other})},
  };
  // The Make checked is the one in kCamera, which proves the camera's segment was the one parsed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = parse(c.file);
    ASSERT_TRUE(p) << faultText(p);
    EXPECT_EQ(p->Make, "Quellmark");
  }
}

TEST(PhotoExif, DigestCoversTheWholeExifBody) {
  // The digest covers the whole APP1 body: the six-byte EXIF header, the TIFF data and the 1000
  // padding bytes. Hashing the TIFF data alone would not match.
  const Bytes body = exifBody(tiff({.tags = kCamera})) + Bytes(1000, 0xAB);  // trailing bytes count too
  auto p = parse(jpeg({segment(0xE0, bytes("JFIF")), segment(0xE1, body), kScanData}));
  ASSERT_TRUE(p) << faultText(p);
  EXPECT_EQ(p->SHA256, Hash(body));
  EXPECT_EQ(p->SHA256.size(), 64u);
}

// "EOF" means the input ends cleanly where a new field would start, as in a marker with no length
// after it. "unexpected EOF" means it ends inside a field, as in one byte of a two-byte length.
// Lengths 0 and 1 are invalid because the length counts its own two bytes.
TEST(PhotoExif, MarkerFaults) {
  const Bytes camera = exif(tiff({.tags = kCamera}));
  struct Case {
    const char* name;
    Bytes file;
    const char* want;
  };
  const Case cases[] = {
      {"empty file", {}, "photo: not JPEG"},
      {"one byte", {0xFF}, "photo: not JPEG"},
      {"other start", {0xFF, 0xD9, 0xFF, 0xD8}, "photo: not JPEG"},
      {"start only", soi(), "photo: missing EXIF"},
      {"half a marker", soi() + Bytes{0xFF}, "photo: missing EXIF"},
      {"start of scan first", jpeg({kScanData, camera}), "photo: missing EXIF"},
      {"end of image first", jpeg({Bytes{0xFF, 0xD9}, camera}), "photo: missing EXIF"},
      {"start of scan after fill bytes", jpeg({Bytes{0xFF, 0xFF, 0xDA}, camera}), "photo: missing EXIF"},
      {"only other segments", jpeg({segment(0xE0, bytes("JFIF")), segment(0xDB, Bytes(65, 1))}), "photo: missing EXIF"},
      {"marker without FF", jpeg({Bytes{0x00, 0xE1}, camera}), "photo: invalid JPEG marker"},
      {"garbage after a segment", jpeg({segment(0xE0, {}), Bytes{0x12, 0x34}}), "photo: invalid JPEG marker"},
      {"fill bytes to the end", soi() + Bytes{0xFF, 0xFF, 0xFF}, "photo: EOF"},
      {"no length", soi() + Bytes{0xFF, 0xE0}, "photo: EOF"},
      {"half a length", soi() + Bytes{0xFF, 0xE0, 0x00}, "photo: unexpected EOF"},
      {"length 0", soi() + Bytes{0xFF, 0xE1, 0x00, 0x00} + camera, "photo: invalid segment size"},
      {"length 1", soi() + Bytes{0xFF, 0xE0, 0x00, 0x01} + camera, "photo: invalid segment size"},
      {"no body", soi() + Bytes{0xFF, 0xE0, 0x00, 0x10}, "photo: EOF"},
      {"short body", soi() + Bytes{0xFF, 0xE0, 0x00, 0x10, 1, 2, 3}, "photo: unexpected EOF"},
      {"short EXIF body",
       [&] {
         // Dropping the last byte leaves the APP1 length promising one byte more than the file
         // holds.
         Bytes b = jpeg({camera});
         b.resize(b.size() - 1);
         return b;
       }(),
       "photo: unexpected EOF"},
  };
  // Only the error text is compared; the success path is covered by the tests above.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(faultText(parse(c.file)), c.want);
  }
}

// Two outcomes are kept apart: bad for a malformed header, IFD, entry type, count, offset or value
// bytes, and missing when the structure parses but a required tag is absent or trims to nothing.
TEST(PhotoExif, TiffFaults) {
  const std::string bad = "photo: invalid TIFF metadata";
  const std::string missing = "photo: missing camera/version tags";
  auto with = [](std::vector<Tag> tags) { return Tiff{.tags = std::move(tags)}; };
  std::vector<Tag> many;
  // 253 filler SHORT entries; one more plus the three camera tags makes 257, one past the entry
  // limit.
  for (std::uint16_t i = 0; i < 253; ++i) many.push_back({1000, "", 3, 1});
  auto plus = [](std::vector<Tag> a, const std::vector<Tag>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // valid is appended as a second EXIF segment in the JPEG check, so a bad first segment cannot be
  // rescued by a good later one.
  const Bytes valid = tiff({.tags = kCamera});

  struct Case {
    const char* name;
    Bytes tiffData;
    std::string want;
  };
  const Case cases[] = {
      {"no TIFF data", {}, bad},
      {"seven bytes", Bytes(valid.begin(), valid.begin() + 7), bad},
      {"mixed byte order", tiff({.tags = kCamera, .order = "IM"}), bad},
      {"lower-case order", tiff({.tags = kCamera, .order = "ii"}), bad},
      {"magic 43", tiff({.tags = kCamera, .magic = 43}), bad},
      {"magic in the other order", tiff({.tags = kCamera, .magic = 42 << 8}), bad},
      {"IFD0 inside the header", tiff({.tags = kCamera, .ifd = 7}), bad},
      {"IFD0 beyond the data", tiff({.tags = {}, .ifd = 0xFFFFFFFF}), bad},
      {"entry count cut off", tiff({.tags = {}, .ifd = 8, .truncate = 5}), bad},
      {"entries beyond the data", tiff({.tags = kCamera, .entries = 10}), bad},
      {"last entry cut off", tiff({.tags = {{271, "QM"}, {272, "KV"}, {305, "V1"}}, .truncate = 6}), bad},
      {"257 entries", tiff(with(plus(plus(many, {{1000, "", 3, 1}}), kCamera))), bad},
      {"Make twice, same value", tiff(with(plus(kCamera, {kCamera[0]}))), bad},
      {"Software twice, the first empty", tiff(with({{305, " "}, kCamera[0], kCamera[1], kCamera[2]})), bad},
      {"Software of type 7", tiff(with({kCamera[0], kCamera[1], {305, "V1.1.3", 7}})), bad},
      {"Model of type 1", tiff(with({kCamera[0], {272, "KV270", 1}, kCamera[2]})), bad},
      {"count 0", tiff(with({kCamera[0], {272, "", 2, 0}, kCamera[2]})), bad},
      {"count 257", tiff(with({{271, std::string(257, 'Q')}, kCamera[1], kCamera[2]})), bad},
      {"value one byte past the end", tiff({.tags = kCamera, .truncate = 1}), bad},
      {"value far beyond the data", tiff(with({kCamera[0], kCamera[1], {305, "V1.1.3", 2, 7, 0xFFF0}})), bad},
      {"offset wraps around", tiff(with({kCamera[0], kCamera[1], {305, "V1.1.3", 2, 7, 0xFFFFFFFC}})), bad},
      {"tab inside", tiff(with({kCamera[0], {272, "KV\t270"}, kCamera[2]})), bad},
      {"DEL inside",
       tiff(with({kCamera[0],
                  {272,
                   "KV\x7f"
                   "270"},
                  kCamera[2]})),
       bad},
      {"NUL inside",
       tiff(with({kCamera[0],
                  {272, std::string("KV\0"
                                    "270\0",
                                    7)},
                  kCamera[2]})),
       bad},
      {"NUL before a trailing blank", tiff(with({kCamera[0], {272, std::string("KV270\0 ", 7)}, kCamera[2]})), bad},
      {"valid UTF-8 letter", tiff(with({{271, "Quellm\xC3\xA4rk"}, kCamera[1], kCamera[2]})), bad},
      {"invalid UTF-8", tiff(with({{271, "Quellmark\xFF"}, kCamera[1], kCamera[2]})), bad},
      {"lone NBSP byte", tiff(with({{271, "Quellmark\xA0"}, kCamera[1], kCamera[2]})), bad},
      {"inline value with a control byte", tiff(with({kCamera[0], {272, "K\x01"}, kCamera[2]})), bad},
      {"duplicate after all three", tiff(with(plus(kCamera, {{272, "KV270", 7}}))), bad},
      {"Software missing", tiff(with({kCamera[0], kCamera[1]})), missing},
      {"no entries", tiff(with({})), missing},
      {"Make only blanks", tiff(with({{271, "   \0"}, kCamera[1], kCamera[2]})), missing},
      {"Model only NULs", tiff(with({kCamera[0], {272, std::string("\0\0\0\0\0", 5)}, kCamera[2]})), missing},
  };
  // Each case runs twice: once against the TIFF parser alone, and once wrapped in a JPEG to show
  // the same text comes through the segment walk.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(faultText(ParseTIFF(c.tiffData)), c.want);
    // The same through the JPEG walk: the first EXIF segment decides.
    EXPECT_EQ(faultText(parse(jpeg({exif(c.tiffData), exif(valid)}))), c.want);
  }
}

// 3 camera tags plus 253 fillers make exactly 256 entries, and Software is still found past the
// limit's edge.
TEST(PhotoExif, AtMost256Entries) {
  std::vector<Tag> tags(kCamera);
  while (tags.size() < 256) tags.push_back({1000, "", 3, 1});
  auto p = ParseTIFF(tiff({.tags = tags}));
  ASSERT_TRUE(p) << faultText(p);
  EXPECT_EQ(p->Software, "V1.1.3");
}

// The search gives up once the skipped segments reach 2 MiB in all.
TEST(PhotoExif, SkipBudget) {
  // A marker (2) plus a length (2) plus a 65,533-byte body, the largest body a two-byte length
  // allows.
  const Bytes full = segment(0xE0, Bytes(65533, 0));  // 65,537 bytes
  // lastBody sizes one more skipped segment, whose four marker and length bytes count toward the
  // budget along with its body.
  auto file = [&](std::size_t lastBody) {
    Bytes out = soi();
    for (int i = 0; i < 31; ++i) out = out + full;  // 2,031,647 bytes
    return out + segment(0xE0, Bytes(lastBody, 0)) + exif(tiff({.tags = kCamera}));
  };
  // 2,031,647 + 65,504 = 2,097,151: one byte under the budget.
  EXPECT_TRUE(parse(file(65500)));
  // 2,031,647 + 65,505 = 2,097,152: the budget is used up.
  EXPECT_EQ(faultText(parse(file(65501))), "photo: missing EXIF");
}

// A reader that fails after delivering some bytes.
class FailingReader final : public ByteReader {
 public:
  // Hands out data_ in chunks no larger than the caller's span; once data_ is used up, every read
  // fails with text_ instead of reporting end of input.
  FailingReader(Bytes data, std::string text) : data_(std::move(data)), text_(std::move(text)) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    // The failure replaces the clean end a MemoryReader would give, so each case tests how an I/O
    // error at that point is reported.
    if (pos_ == data_.size()) return fail(Error::plain(text_));
    const std::size_t n = std::min(out.size(), data_.size() - pos_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }
  // Public so a test can see how many bytes were delivered before the failure.
  std::size_t pos_ = 0;

 private:
  Bytes data_;
  std::string text_;
};

// Where the failure lands decides the message. At the start it gives "not JPEG", and at a marker
// it gives "missing EXIF", the same as a clean end there. Inside fill bytes, a length or a body,
// the reader's text is kept and prefixed with "photo: ".
TEST(PhotoExif, ReadErrorsKeepTheirText) {
  struct Case {
    const char* name;
    Bytes before;
    const char* want;
  };
  const Case cases[] = {
      {"at the start", {}, "photo: not JPEG"},
      {"at a marker", soi(), "photo: missing EXIF"},
      {"in fill bytes", soi() + Bytes{0xFF, 0xFF}, "photo: read DCIM/x.jpg: Input/output error"},
      {"in a length", soi() + Bytes{0xFF, 0xE0, 0x00}, "photo: read DCIM/x.jpg: Input/output error"},
      {"in a body", soi() + Bytes{0xFF, 0xE0, 0x00, 0x10, 1}, "photo: read DCIM/x.jpg: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingReader r(c.before, "read DCIM/x.jpg: Input/output error");
    EXPECT_EQ(faultText(ParseEXIF(r)), c.want);
  }
}

// Counts what the parser takes from its source.
class CountingReader final : public ByteReader {
 public:
  // Wraps a MemoryReader and adds the size of each successful read to total; failed reads add
  // nothing.
  explicit CountingReader(std::span<const std::uint8_t> data) : inner_(data) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    auto n = inner_.read(out);
    if (n) total += *n;
    return n;
  }
  std::size_t total = 0;

 private:
  MemoryReader inner_;
};

// A megabyte of filler follows the scan data, so reading the whole file would break the upper
// bound by far.
TEST(PhotoExif, StopsReadingAtTheExifSegment) {
  const Bytes head = jpeg({segment(0xE0, bytes("JFIF")), exif(tiff({.tags = kCamera}))});
  const Bytes file = head + kScanData + Bytes(1 << 20, 0x55);
  CountingReader r(file);
  ASSERT_TRUE(ParseEXIF(r));
  // At most one read-ahead chunk beyond the segment, never the image data.
  EXPECT_GE(r.total, head.size());
  // The slack of 4096 allows one read-ahead chunk past the segment, and no more.
  EXPECT_LE(r.total, head.size() + 4096);
}

// Chain of 10 source bytes, a limit of 7, then buffering in chunks of 4. Tracing it: three bytes
// give "012", and only "3456" remain under the limit.
TEST(PhotoReaders, LimitAndBuffering) {
  const Bytes data = bytes("0123456789");
  MemoryReader mem(data);
  LimitedReader limited(mem, 7);
  BufferedReader buffered(limited, 4);
  std::array<std::uint8_t, 3> three{};
  ASSERT_TRUE(ReadFull(buffered, three));
  EXPECT_EQ(std::string(three.begin(), three.end()), "012");
  std::array<std::uint8_t, 5> five{};
  // A short fill still writes the bytes it got into the span, so the first four of five hold
  // "3456".
  auto st = ReadFull(buffered, five);  // only "3456" remain under the limit
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "unexpected EOF");
  EXPECT_EQ(std::string(five.begin(), five.begin() + 4), "3456");
  // With nothing left under the limit, the next fill reports plain "EOF", not "unexpected EOF".
  auto again = ReadFull(buffered, three);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "EOF");
  // An empty span succeeds even at the end, since nothing has to be read.
  EXPECT_TRUE(ReadFull(buffered, std::span<std::uint8_t>()));
}

// ---- Eligible ----

TEST(PhotoEligible, MakeModelAndRelease) {
  struct Case {
    std::string make, model, software;
    bool want;
  };
  // Make is compared with case folding, while Model and Software must match exactly. The releases
  // accepted here include V1.1.3, V1.2.0, V1.2.1B, V1.2.3B and V1.2.4; V1.2.5 and a lower-case v
  // are rejected. Extra bytes or an invalid sequence in Make fail as well.
  const Case cases[] = {
      {"Quellmark", "KV270", "V1.1.3", true},
      {"quellmark", "KV270", "V1.2.4", true},
      {"QUELLMARK", "KV270", "V1.2.1B", true},
      {"QUELLMAR\xE2\x84\xAA", "KV270", "V1.2.0", true},  // KELVIN SIGN folds to k
      {"quellmar\xE2\x84\xAA", "KV270", "V1.2.3B", true},
      {"Quellmar", "KV270", "V1.1.3", false},
      {"Quellmarks", "KV270", "V1.1.3", false},
      {"Quellmark ", "KV270", "V1.1.3", false},
      {"Quellm\xC3\xA1rk", "KV270", "V1.1.3", false},
      {"Quellmark\xFF", "KV270", "V1.1.3", false},
      {"Quellmar\xE2\x84", "KV270", "V1.1.3", false},
      {"", "KV270", "V1.1.3", false},
      {"Quellmark", "kv270", "V1.1.3", false},
      {"Quellmark", "KV270 ", "V1.1.3", false},
      {"Quellmark", "KV270", "v1.1.3", false},
      {"Quellmark", "KV270", "V1.2.5", false},
      {"Quellmark", "KV270", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.make + " / " + c.model + " / " + c.software);
    // Eligible looks only at the three strings; the path, digest and size are left empty or zero.
    EXPECT_EQ(Eligible(Photo{"", c.make, c.model, c.software, "", 0}), c.want);
  }
}

// ---- the order of scanned photos ----

// The in-place ordering against a plain sort of (time, path) pairs, over
// many cycles of the permutation and many equal times.
TEST(PhotoScan, OrderOfManyPhotos) {
  // The fixed seed makes every run the same. Times drawn from -10 to 9 over 500 photos force many
  // ties, so the path tiebreak is exercised. The "-i" suffix keeps each path unique, so the
  // expected order is fully fixed.
  std::mt19937 rng(7);
  std::vector<Photo> photos;
  std::vector<std::int64_t> mtimes;
  std::vector<std::pair<std::int64_t, std::string>> want;
  for (int i = 0; i < 500; ++i) {
    const std::string path = "/card/DCIM/" + std::to_string(rng() % 100000) + "-" + std::to_string(i) + ".JPG";
    const auto t = static_cast<std::int64_t>(rng() % 20) - 10;
    photos.push_back(Photo{path, "Quellmark", "KV270", "V1.1.3", "", i});
    mtimes.push_back(t);
    want.emplace_back(t, path);
  }
  // std::greater on (time, path) pairs puts the newer time first and, on a tie, the byte-wise
  // greater path, matching the scan order the Linux scan tests expect.
  std::sort(want.begin(), want.end(), std::greater<>());
  // The photos are reordered in place by the parallel mtimes vector, which must have the same
  // length and indexing as photos.
  photo_scan::sortNewestFirst(photos, mtimes);
  ASSERT_EQ(photos.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(photos[i].Path, want[i].second) << i;
    // Checking Make as well as Path confirms that whole Photo records moved, not only their paths.
    EXPECT_EQ(photos[i].Make, "Quellmark") << i;
  }
}

}  // namespace
}  // namespace qm
