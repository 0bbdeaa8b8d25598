/*
 * Tests the engine's card checks: the space arithmetic in Required, the identity and writability
 * checks that check() makes before the file-system one, and the hint given for a refused card. It
 * also covers the FAT32-only rule, inspection errors, Preflight's space boundary, which files
 * already on the card Preflight tolerates, and how checkMount notices a replaced mount directory.
 * Most tests run tables of cases, each on its own copy of the engine, storage, session or rig, so
 * cases do not affect one another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "card_fixture.h"
#include "result_assert.h"

namespace qm {
namespace {

using testing::CardTest;

TEST(Required, RoundsEveryFileUpToTheUnitOnTopOfTheReserve) {
  // Builds payloads that differ only in size.
  auto sized = [](std::vector<std::int64_t> sizes) {
    std::vector<Payload> out;
    for (auto s : sizes) out.push_back(Payload{"x", "x", "", s, {}});
    return out;
  };
  struct Case {
    std::vector<std::int64_t> sizes;
    std::uint64_t unit;
    std::uint64_t want;
  };
  // Each file is rounded up to whole units and the 16777216-byte reserve is added. For 3303344 at
  // unit 32768, 100 units are 3276800 bytes, so it needs 101; the 32768-byte file adds one more,
  // giving 102. A zero-size file adds nothing.
  const Case cases[] = {
      {{}, 32768, 16777216},
      {{0}, 32768, 16777216},
      {{32768}, 32768, 16777216 + 32768},
      {{32769}, 32768, 16777216 + 2 * 32768},
      {{3303344, 32768}, 32768, 16777216 + 102 * 32768},
      {{3303088}, 32768, 16777216 + 101 * 32768},
      {{1}, 1, 16777217},
      {{1}, 1073741824, 16777216 + 1073741824ULL},
  };
  for (const auto& c : cases) {
    auto got = Required(sized(c.sizes), c.unit);
    ASSERT_OK(got);
    EXPECT_EQ(*got, c.want);
  }
  // A unit of 0 and a unit above 1073741824 are refused, while exactly 1073741824 is accepted
  // above. A negative size is refused, and three maximal int64 sizes overflow the sum.
  EXPECT_EQ(Required({}, 0).error().text(), "space: invalid allocation unit");
  EXPECT_EQ(Required({}, 1073741825).error().text(), "space: invalid allocation unit");
  EXPECT_EQ(Required(sized({-1}), 512).error().text(), "space: invalid file size");
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(Required(sized({huge, huge, huge}), 1).error().text(), "space: sum overflow");
}

TEST_F(CardTest, CheckRefusesAnyOtherCardBeforeLookingAtTheFileSystem) {
  struct Case {
    const char* name;
    std::function<void(Target&, Target&, Session&)> change;
  };
  const Case cases[] = {
      {"empty fresh ID", [](Target& fresh, Target& sel, Session& s) { fresh.ID = sel.ID = s.TargetID = ""; }},
      {"other ID", [](Target& fresh, Target&, Session&) { fresh.ID = "usb:card-2"; }},
      {"session bound elsewhere", [](Target&, Target&, Session& s) { s.TargetID = "usb:card-2"; }},
      {"not external", [](Target& fresh, Target&, Session&) { fresh.External = false; }},
      {"write-protected", [](Target& fresh, Target&, Session&) { fresh.ReadOnly = true; }},
      {"path changed", [](Target& fresh, Target&, Session&) { fresh.Path += "-other"; }},
      {"lone backslash", [](Target& fresh, Target& sel, Session&) { fresh.Path = sel.Path = "\\"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Target selected = storage_.card;
    Session s = session_;
    Target fresh = storage_.card;
    fresh.FS = "exFAT";  // would fail later; identity is checked first
    // A change may alter the fresh target, the selected target or the session. The lone-backslash
    // row makes both paths equal, so that row is refused for the path itself, not for a mismatch.
    c.change(fresh, selected, s);
    // Answers for whatever path is asked, so that the path checks are reached.
    struct AnyPath : Storage {
      Target t;
      Status Eject(const Context&, const Target&) override { return {}; }
      Result<Target> Inspect(const Context&, const std::string&) override { return t; }
      Result<std::vector<Target>> List(const Context&) override { return std::vector<Target>{t}; }
    } any;
    any.t = fresh;
    // The engine is copied, so the storage swap stays within this case.
    Engine e = engine_;
    e.Storage = &any;
    auto got = e.check(Context::Background(), selected, s);
    ASSERT_FALSE(got.has_value());
    // Every identity fault gives the same text, whichever field differs.
    EXPECT_EQ(got.error().text(), "target: card changed or is not writable external storage");
  }
}

// The words for a refused card follow what it did, beyond the one fault:
// locked before a pass, turned read-only during one, or gone.
TEST_F(CardTest, CheckTellsALockedCardFromOneThatTurnedReadOnlyOrWent) {
  struct Case {
    const char* name;
    std::function<void(testing::FolderStorage&, Session&)> change;
    // Each row's hint depends on what happened to the card; the error code stays "target" in every
    // row.
    Error::Hint hint;
  };
  const Case cases[] = {
      {"locked before a pass", [](testing::FolderStorage& st, Session&) { st.card.ReadOnly = true; },
       Error::Hint::card_write_protected},
      {"read-only during a pass",
       [](testing::FolderStorage& st, Session& s) {
         st.card.ReadOnly = true;
         // With the session in "preparing" instead of "review", the same read-only card gets
         // card_damaged rather than card_write_protected.
         s.State = "preparing";
       },
       Error::Hint::card_damaged},
      {"no longer listed",
       [](testing::FolderStorage& st, Session&) {
         // A target fault from Inspect gives card_gone, while the plain listing error below gives
         // no hint.
         st.inspect_error = Error::fault(FaultCode::target, "not a mounted external USB card");
       },
       Error::Hint::card_gone},
      {"another card", [](testing::FolderStorage& st, Session&) { st.card.ID = "usb:card-2"; }, Error::Hint::none},
      {"listing failed", [](testing::FolderStorage& st, Session&) { st.inspect_error = Error::plain("lsblk failed"); },
       Error::Hint::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FolderStorage st = storage_;
    Session s = session_;
    c.change(st, s);
    Engine e = engine_;
    e.Storage = &st;
    auto got = e.check(Context::Background(), storage_.card, s);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code(), "target");
    EXPECT_EQ(got.error().hint(), c.hint);
  }
}

TEST_F(CardTest, CheckFileSystemAndInspectionErrors) {
  // Only FAT32 is accepted, in any letter case; "FAT", "vfat" and an empty name are refused.
  for (const char* fs : {"FAT32", "fat32", "Fat32"}) {
    storage_.card.FS = fs;
    EXPECT_OK(engine_.check(Context::Background(), storage_.card, session_)) << fs;
  }
  for (const char* fs : {"exFAT", "NTFS", "FAT", "vfat", ""}) {
    storage_.card.FS = fs;
    auto got = engine_.check(Context::Background(), storage_.card, session_);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), std::string("filesystem: ") + fs);
  }
  storage_.card.FS = "FAT32";
  storage_.inspect_error = Error::fault(FaultCode::target, "not a mounted external USB card");
  // The storage's own "target: ..." text gets the check's "target: " prefix in front of it.
  EXPECT_EQ(engine_.check(Context::Background(), storage_.card, session_).error().text(),
            "target: target: not a mounted external USB card");
  storage_.inspect_error.reset();

  // The context is canceled before the call, so check returns without calling Inspect, as the
  // unchanged count shows.
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  const int before = storage_.inspections;
  EXPECT_EQ(engine_.check(ctx, storage_.card, session_).error().text(), "context canceled");
  EXPECT_EQ(storage_.inspections, before);
}

TEST_F(CardTest, PreflightSpaceBoundary) {
  // This is the total that Preflight reports for the packed payloads at 32768-byte units: 102
  // units on top of the reserve, the same as the Required row for 3303344 and 32768.
  const std::uint64_t required = 16777216 + 102 * 32768;
  storage_.card.Available = required;
  auto ok = engine_.Preflight(Context::Background(), storage_.card, session_);
  ASSERT_OK(ok);
  EXPECT_EQ(ok->Required, required);
  // Exactly the required space passes; one byte less fails, with both numbers in the error text.
  storage_.card.Available = required - 1;
  EXPECT_EQ(engine_.Preflight(Context::Background(), storage_.card, session_).error().text(),
            "space: available=" + std::to_string(required - 1) + " required=" + std::to_string(required));
  // A unit of 0 reaches Preflight as the same error that Required gives.
  storage_.card.Unit = 0;
  EXPECT_EQ(engine_.Preflight(Context::Background(), storage_.card, session_).error().text(),
            "space: invalid allocation unit");
}

TEST_F(CardTest, PreflightAcceptsOnlyFilesItMayTouch) {
  struct Case {
    const char* name;
    std::function<void(testing::CardRig&, Session&)> setup;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"empty card", [](testing::CardRig&, Session&) {}, nullptr},
      {"photos, hidden and staging files are never looked at",
       [](testing::CardRig& t, Session&) {
         // None of these is judged: a ".bin.txt" name, dot-files ending in .bin or .tmp, and a
         // DCIM folder. OTHER.BIN below shows that the .bin match ignores case.
         t.put("notes.txt", "x");
         t.put("FW_K7Q2.bin.txt", "x");
         t.put(".hidden.bin", "x");
         t.put(".qm-0123456789abcdef.tmp", "x");
         ASSERT_TRUE(std::filesystem::create_directory(t.file("DCIM")));
       },
       nullptr},
      {"unrelated firmware file", [](testing::CardRig& t, Session&) { t.put("OTHER.BIN", "foreign"); },
       "conflict: OTHER.BIN"},
      {"the pass's own payload", [](testing::CardRig& t, Session&) { t.put("FW_K7Q2.bin", t.bytes(0)); }, nullptr},
      {"previous pass recorded as owned",
       [](testing::CardRig& t, Session& s) {
         // On pass 3, both files on the card are recorded in Owned under their payload hashes.
         s.Pass = 3;
         t.put("FW_K7Q2.bin", t.bytes(0));
         t.put("BT40713C.bin", t.bytes(1));
         (*s.Owned)["FW_K7Q2.bin"] = t.payload(0).SHA256;
         (*s.Owned)["BT40713C.bin"] = t.payload(1).SHA256;
       },
       nullptr},
      // The package's own image is ours even when the journal lost it.
      {"previous pass not recorded",
       [](testing::CardRig& t, Session& s) {
         // The exact payload bytes are recognised by content even with no Owned record.
         s.Pass = 3;
         t.put("FW_K7Q2.bin", t.bytes(0));
       },
       nullptr},
      {"previous pass's image changed by one bit, not recorded",
       [](testing::CardRig& t, Session& s) {
         s.Pass = 3;
         std::string b = t.bytes(0);
         // Flipping one bit at byte 100 breaks the content match, so the unrecorded file is a
         // conflict.
         b[100] ^= 1;
         t.put("FW_K7Q2.bin", b);
       },
       "conflict: FW_K7Q2.bin"},
      {"our image under another firmware name",
       [](testing::CardRig& t, Session&) { t.put("FW_OTHER.bin", t.bytes(0)); }, "conflict: FW_OTHER.bin"},
      {"name differing only in case", [](testing::CardRig& t, Session&) { t.put("fw_k7q2.bin", t.bytes(0)); },
       "conflict: fw_k7q2.bin"},
      {"case variant owned under that exact name",
       [](testing::CardRig& t, Session& s) {
         // Owned matches exact names: a case variant recorded under its own name is accepted,
         // while the unrecorded one above conflicts.
         t.put("fw_k7q2.bin", t.bytes(0));
         (*s.Owned)["fw_k7q2.bin"] = t.payload(0).SHA256;
       },
       nullptr},
      {"firmware-named folder",
       [](testing::CardRig& t, Session&) { ASSERT_TRUE(std::filesystem::create_directory(t.file("FW_K7Q2.bin"))); },
       "conflict: FW_K7Q2.bin"},
      {"file over 32 MiB",
       [](testing::CardRig& t, Session&) {
         t.put("BIG.bin", "");
         // 33554433 is one byte over 32 MiB (33554432).
         std::filesystem::resize_file(t.file("BIG.bin"), 33554433);
       },
       "conflict: BIG.bin"},
      {"first failing name in order is reported",
       [](testing::CardRig& t, Session&) {
         // B is written before A, yet A is reported, so the first conflict is chosen by name
         // order, not creation order.
         t.put("B.bin", "b");
         t.put("A.bin", "a");
       },
       "conflict: A.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own rig rather than using the fixture's, so the files it writes do not
    // reach the next case.
    testing::CardRig fresh;
    Session s = fresh.session_;
    c.setup(fresh, s);
    auto got = fresh.engine_.Preflight(Context::Background(), fresh.storage_.card, s);
    if (c.error == nullptr) {
      EXPECT_OK(got);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

TEST_F(CardTest, CheckMountNoticesAReplacedDirectory) {
  auto root = openCard(path_);
  ASSERT_OK(root);
  EXPECT_OK(checkMount(*root, path_));
  // The folder is moved away and a new one is made at the same path, so the open root no longer
  // matches the path.
  std::filesystem::rename(path_, path_ + "-old");
  ASSERT_TRUE(std::filesystem::create_directory(path_));
  EXPECT_EQ(checkMount(*root, path_).error().text(), "target: mount directory replaced");
  // With nothing at the path, checkMount still fails with a "target" error.
  ASSERT_TRUE(std::filesystem::remove(path_));
  EXPECT_EQ(checkMount(*root, path_).error().code(), "target");
}

}  // namespace
}  // namespace qm
