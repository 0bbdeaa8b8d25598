/*
 * Tests the firmware side of the program. It checks SHA-256 digests, both in one call and fed in
 * pieces, and the rules that recognise firmware and staging file names. It checks the tables that
 * link releases to passes, and the Package built from the packed assets. PackageTest loads that
 * package once, and each test either reads it or copies it and then damages the copy. The damage
 * must make LoadPackage, Validate or Stage fail with a "package:" error that names the payload's
 * source. Stage must return views into the package's own payload vector.
 */
#include "core/firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "base/hash.h"
#include "core/passes.h"
#include "packed/packed_tree.h"
#include "result_assert.h"

namespace qm {
namespace {

// The same answers from every back end (OpenSSL, the system's CNG), whole
// and in pieces that straddle the 64-byte blocks.
TEST(Hash, PublishedTestVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    EXPECT_EQ(Hash(std::string_view(c.input)), c.digest);
    Sha256 pieces;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.input.data());
    // Piece lengths run 1, 3, 7, 15, 31, 63, 127 and so on, starting at offsets 0, 1, 4, 11, 26,
    // 57, 120. The piece at 57 is 63 bytes long, so it ends at 119 and crosses the block edge at
    // 64.
    for (std::size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 2 + 1) {
      // The min cuts the last piece short. For "abc" the pieces are "a", then "bc": at 1 the step
      // is 3, but only 2 bytes are left.
      pieces.update(std::span(bytes + at, std::min(step, c.input.size() - at)));
    }
    EXPECT_EQ(pieces.hex(), c.digest);
  }
}

TEST(Names, FirmwareName) {
  struct Case {
    const char* name;
    bool want;
  };
  // The table gives the rules. The ".bin" ending may be in any letter case, the name before it
  // must be non-empty and must not start with a dot, and a path counts when its last part meets
  // these rules.
  const Case cases[] = {
      {"FW_K7Q2.bin", true},
      {"fw_k7q2.BIN", true},
      {"x.BiN", true},
      {"a.b.bin", true},
      {".bin", false},
      {".FW_K7Q2.bin", false},
      {"FW_K7Q2", false},
      {"FW_K7Q2.bin.txt", false},
      {"FW_K7Q2.bin/", false},
      {"dir.bin/file", false},
      {"dir.bin\\file", false},
      {"FW_K7Q2.bi", false},
      {"FW_K7Q2.binn", false},
      {"", false},
      {".qm-0123456789abcdef.tmp", false},
      {"folder/FW_K7Q2.bin", true},
      {"bin", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firmwareName(c.name), c.want);
  }
}

TEST(Names, StagingName) {
  struct Case {
    const char* name;
    bool want;
  };
  // Only ".qm-" followed by exactly 16 lowercase hex digits and ".tmp" is accepted, and every part
  // is matched with its case.
  const Case cases[] = {
      {".qm-0123456789abcdef.tmp", true},  {".qm-0123456789abcdeF.tmp", false},
      {".qm-0123456789abcde.tmp", false},  {".qm-0123456789abcdef0.tmp", false},
      {".qm-0123456789abcdeg.tmp", false}, {"qm-0123456789abcdef0.tmp", false},
      {".qm-0123456789abcdef.TMP", false}, {".QM-0123456789abcdef.tmp", false},
      {".qm-0123456789abcdef_tmp", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stagingName(c.name), c.want);
  }
}

TEST(Releases, StartingPassOfEveryRelease) {
  struct Case {
    const char* release;
    int pass;
  };
  const Case cases[] = {{"V1.1.3", 1},  {"V1.1.6A", 3}, {"V1.2.0", 4},  {"V1.2.1B", 4},
                        {"V1.2.1D", 5}, {"V1.2.2A", 5}, {"V1.2.3B", 5}, {"V1.2.4", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    auto got = StartingPass(c.release);
    ASSERT_OK(got);
    EXPECT_EQ(*got, c.pass);
  }
  // One row per known release, so a release added without a row here fails this check.
  EXPECT_EQ(KnownReleases().size(), std::size(cases));
  // Lookup is exact: a lowercase letter, a trailing space, an empty string or an unknown release
  // all fail with "version: " and the input.
  for (const char* bad : {"v1.1.3", "V1.1.3 ", "", "V1.2.5", "V1.1.6a"}) {
    SCOPED_TRACE(bad);
    auto got = StartingPass(bad);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), std::string("version: ") + bad);
  }
}

TEST(Releases, ReleaseInstalledByEachPass) {
  const std::pair<int, const char*> table[] = {{0, ""},        {1, "V1.1.6A"}, {2, "V1.1.6A"}, {3, "V1.2.0"},
                                               {4, "V1.2.1D"}, {5, "V1.2.4"},  {6, ""},        {-1, ""}};
  for (const auto& [pass, release] : table) EXPECT_EQ(PassRelease(pass), release) << pass;
  // The three extra rows are 0, 6 and -1, which lie outside the passes and map to an empty
  // release.
  EXPECT_EQ(std::size(table), kPasses.size() + 3) << "a pass without its release here";
}

class PackageTest : public ::testing::Test {
 protected:
  static const Package& packed() {
    // The function-local static loads the package only once. A failed load throws, so every test
    // that uses it fails instead of reading an empty package.
    static const Package pkg = [] {
      auto p = LoadPackage(packed::Assets());
      if (!p) throw std::runtime_error(p.error().text());
      return *p;
    }();
    return pkg;
  }
};

TEST_F(PackageTest, PackedImagesMatchTheManifest) {
  const auto& pkg = packed();
  ASSERT_EQ(pkg.Payloads.size(), 5u);
  const std::int64_t sizes[] = {3303344, 32768, 3303088, 3304240, 3306096};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& p = pkg.Payloads[i];
    EXPECT_EQ(p.Size, sizes[i]) << p.Source;
    EXPECT_EQ(static_cast<std::int64_t>(p.Data.size()), p.Size) << p.Source;
    EXPECT_EQ(Hash(p.Data.bytes()), p.SHA256) << p.Source;
    // Payloads keep the manifest's order, which the sizes above and the index used below depend
    // on.
    EXPECT_EQ(p.Name, Manifest()[i].Name);
  }
  // The first 16 digits tell every payload apart, so staging names never collide.
  std::set<std::string> staging;
  for (const auto& p : pkg.Payloads) staging.insert(StagingNameFor(p));
  EXPECT_EQ(staging.size(), 5u);
  for (const auto& s : staging) EXPECT_TRUE(stagingName(s)) << s;
}

TEST_F(PackageTest, StageSelectsThePassPayloadsAsAView) {
  const auto& pkg = packed();
  struct Case {
    int pass;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {1, {"firmware/kill-lag/FW_K7Q2.bin", "firmware/kill-lag/BT40713C.bin"}},
      {2, {"firmware/kill-lag/FW_K7Q2.bin", "firmware/kill-lag/BT40713C.bin"}},
      {3, {"firmware/flash-wb/FW_K7Q2.bin"}},
      {4, {"firmware/misfire/FW_K7Q2.bin"}},
      {5, {"firmware/latest/FW_K7Q2.bin"}},
  };
  ASSERT_EQ(std::size(cases), kPasses.size()) << "a pass without its payloads here";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass);
    auto stage = pkg.Stage(c.pass);
    ASSERT_OK(stage);
    std::vector<std::string> got;
    for (const auto& p : *stage) {
      got.push_back(p.Source);
      EXPECT_GE(&p, pkg.Payloads.data());  // points into the package, not a copy
      EXPECT_LT(&p, pkg.Payloads.data() + pkg.Payloads.size());
    }
    EXPECT_EQ(got, c.sources);
  }
  // kFirstPass - 1, kNothingLeft, anything beyond it and -1 all lie outside the passes that Stage
  // accepts.
  for (int bad : {kFirstPass - 1, kNothingLeft, -1, kNothingLeft + 1}) {
    auto stage = pkg.Stage(bad);
    ASSERT_FALSE(stage.has_value());
    EXPECT_EQ(stage.error().text(), "state: invalid pass");
  }
}

TEST_F(PackageTest, CopiesShareTheImages) {
  Package copy = packed();
  // The same data pointer shows that copying a Package shares the image bytes.
  EXPECT_EQ(copy.Payloads[0].Data.bytes().data(), packed().Payloads[0].Data.bytes().data());
}

TEST_F(PackageTest, DamagedPackagesAreRefusedOnEveryStage) {
  const std::string flipped_source = "firmware/misfire/FW_K7Q2.bin";
  MemoryTree flipped(packed::Assets());
  {
    auto bytes = flipped.read(flipped_source);
    ASSERT_OK(bytes);
    std::vector<std::uint8_t> copy(bytes->bytes().begin(), bytes->bytes().end());
    // Flipping one bit keeps the size unchanged, so only the digest check can catch it.
    copy[copy.size() / 2] ^= 0x01;
    flipped.put(flipped_source, Blob::Own(std::move(copy)));
  }
  auto loaded = LoadPackage(flipped);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text(), "package: " + flipped_source);

  // The same damage found after loading: every later Stage fails the same way.
  Package damaged = packed();
  // The expected error names flipped_source, so the payload at index 3 is the misfire image.
  damaged.Payloads[3].Data = *flipped.read(flipped_source);
  // Passes that don't use that payload fail too, so Stage checks the whole package, not just the
  // payloads of the pass.
  for (int pass = kFirstPass; pass <= kLastPass; ++pass) {
    auto stage = damaged.Stage(pass);
    ASSERT_FALSE(stage.has_value());
    EXPECT_EQ(stage.error().text(), "package: " + flipped_source);
  }
  // Pass 0 gets the package error rather than "invalid pass", so validation runs before the pass
  // check.
  EXPECT_EQ(damaged.Stage(0).error().text(), "package: " + flipped_source);

  // A wrong size is caught before the digest.
  Package truncated = packed();
  // 100 bytes where 32768 are expected, so the size check reports this payload by name.
  truncated.Payloads[1].Data = Blob::Own(std::vector<std::uint8_t>(100));
  EXPECT_EQ(truncated.Validate().error().text(), "package: firmware/kill-lag/BT40713C.bin");

  Package four = packed();
  four.Payloads.pop_back();
  EXPECT_EQ(four.Validate().error().text(), "package: manifest count");
  // Stage repeats the check, so a package with a missing payload can't stage any pass.
  EXPECT_EQ(four.Stage(1).error().text(), "package: manifest count");
}

TEST_F(PackageTest, MissingImageIsAPackageFaultWithTheReadError) {
  MemoryTree tree(packed::Assets());
  tree.remove("firmware/latest/FW_K7Q2.bin");
  auto loaded = LoadPackage(tree);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().code(), "package");
  // The read error is kept inside the package fault, so the report shows which file was missing
  // and why.
  EXPECT_EQ(loaded.error().text(), "package: open firmware/latest/FW_K7Q2.bin: file does not exist");
}

TEST(PackedTrees, HoldTheAssetAndFrontEndFiles) {
  for (const char* p : {"locales/en.json", "locales/zh-Hans.json", "help/en.md", "help/zh-Hans.md"}) {
    EXPECT_OK(packed::Assets().read(p)) << p;
  }
  for (const char* p : {"index.html", "app.js", "style.css"}) {
    EXPECT_OK(packed::Frontend().read(p)) << p;
  }
  // Paths are relative with no leading slash. A folder can't be read as a file, and a missing name
  // reports notFound.
  EXPECT_FALSE(packed::Frontend().read("/index.html").has_value());
  EXPECT_FALSE(packed::Assets().read("firmware").has_value());
  EXPECT_TRUE(packed::Assets().read("nope").error().notFound());
}

}  // namespace
}  // namespace qm
