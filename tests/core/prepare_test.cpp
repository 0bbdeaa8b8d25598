/*
 * Exercises Engine::Prepare and Engine::VerifyPrepared on a temporary card held by the CardTest
 * and CardRig fixtures. The fixture records every journal save in saves_ and saved_. The tests
 * steer a run through the engine's hooks: Checkpoint is called at named steps, WriteJournal saves
 * the session, and a global FileWatcher sees each file change before it happens. Most cases check
 * three things: the card listing, the saved journal (State, Pending, Owned, Events), and whether a
 * second Prepare then finishes. That retry is how the tests show that a failure left the card and
 * journal in a state a new attempt can resume from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "base/file_watch.h"
#include "base/hash.h"
#include "card_fixture.h"
#include "core/passes.h"
#include "core/photo.h"

namespace qm {
namespace {

using testing::CardTest;

// A failed listing yields an empty vector rather than an error, so callers compare names without
// unwrapping.
std::vector<std::string> cardNames(const std::string& path) {
  auto names = listMount(path);
  return names ? *names : std::vector<std::string>{};
}

// Adds shorthands over the fixture's engine_, storage_ and session_, which prepare() updates in
// place.
class PrepareTest : public CardTest {
 protected:
  Status prepare() { return engine_.Prepare(Context::Background(), storage_.card, session_); }
  // Runs passes 1..pass-1 so that the card holds what an earlier pass left.
  void advanceTo(int pass) {
    // Each earlier pass starts from "review", since a session already "prepared" is refused by the
    // guards; the target pass is left in "review" without being prepared.
    for (int p = 1; p < pass; ++p) {
      session_.Pass = p;
      session_.State = "review";
      ASSERT_TRUE(prepare().has_value()) << "pass " << p;
    }
    session_.Pass = pass;
    session_.State = "review";
  }
  const Event& last_event() const { return session_.Events->back(); }
};

TEST_F(PrepareTest, PassOneOnAnEmptyCard) {
  put("DCIM-note.txt", "keep");
  ASSERT_TRUE(prepare().has_value());
  // The listing comes back sorted by name, with the owner's file kept between the two firmware
  // files.
  EXPECT_EQ(cardNames(path_), (std::vector<std::string>{"BT40713C.bin", "DCIM-note.txt", "FW_K7Q2.bin"}));
  EXPECT_EQ(read("FW_K7Q2.bin"), bytes(0));
  EXPECT_EQ(read("BT40713C.bin"), bytes(1));
  EXPECT_EQ(read("DCIM-note.txt"), "keep");
  EXPECT_EQ(session_.State, "prepared");
  EXPECT_TRUE(session_.Pending->empty());
  // Owned maps each final name to its payload's digest: row 0 goes under FW_K7Q2.bin and row 1
  // under BT40713C.bin.
  EXPECT_EQ(*session_.Owned, (FileDigests{{"BT40713C.bin", payload(1).SHA256}, {"FW_K7Q2.bin", payload(0).SHA256}}));
  ASSERT_EQ(session_.Events->size(), 2u);
  EXPECT_EQ((*session_.Events)[0].Kind, "preparing");
  EXPECT_EQ((*session_.Events)[0].Detail, "pass 1");
  EXPECT_EQ((*session_.Events)[1].Kind, "verified");
  EXPECT_EQ((*session_.Events)[1].Detail, "pass 1 final files verified");
  // Pass 1 has two payloads, so 2 + 3 × 2 = 8 saves; the next test checks the same rule for every
  // pass.
  EXPECT_EQ(saves_, 2 + 3 * 2);
  EXPECT_EQ(saved_, session_);
  EXPECT_TRUE(engine_.VerifyPrepared(Context::Background(), storage_.card, session_).has_value());

  // A second preparation of the same pass replaces the owned files by the same bytes.
  session_.State = "review";
  // The files are now owned with matching bytes, so a rerun rewrites them rather than reporting a
  // conflict.
  ASSERT_TRUE(prepare().has_value());
  EXPECT_EQ(read("FW_K7Q2.bin"), bytes(0));
}

// Passes run back to back on one card, so each starts from what the previous pass left; saves_ is
// reset so only that pass is counted.
TEST_F(PrepareTest, JournalIsWrittenTwicePlusThreeTimesPerPayload) {
  for (int pass = kFirstPass; pass <= kLastPass; ++pass) {
    session_.Pass = pass;
    session_.State = "review";
    saves_ = 0;
    ASSERT_TRUE(prepare().has_value()) << pass;
    // For example, a pass whose package stage has one row expects 2 + 3 × 1 = 5 saves.
    const int payloads = static_cast<int>(FindPass(pass)->Rows);
    EXPECT_EQ(saves_, 2 + 3 * payloads) << pass;
  }
}

// Every guard must refuse before the first journal save: the session stays equal to its copy,
// saves_ stays 0 and the card stays empty.
TEST_F(PrepareTest, GuardsWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(Session&, Engine&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"prepared", [](Session& s, Engine&) { s.State = "prepared"; }, "state: preparation unavailable"},
      {"ineligible photo", [](Session& s, Engine&) { s.Photo.Model = "kv270"; }, "version: V1.1.3"},
      {"pass below the route",
       [](Session& s, Engine&) {
         s.Photo.Software = "V1.2.0";
         s.Pass = 3;
       },
       "state: reapplying installed stages requires explicit recovery"},
      {"latest installed: the route is empty", [](Session& s, Engine&) { s.Photo.Software = "V1.2.4", s.Pass = 5; },
       "state: reapplying installed stages requires explicit recovery"},
      {"latest installed: a pass beyond the route",
       [](Session& s, Engine&) {
         s.Photo.Software = "V1.2.4";
         s.Pass = 6;
       },
       "state: latest firmware is already installed"},
      {"no journal writer", [](Session&, Engine& e) { e.WriteJournal = nullptr; }, "session: journal writer required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CardRig rig;
    // Each case gets a fresh rig, so no case inherits another's session or card.
    c.change(rig.session_, rig.engine_);
    const Session before = rig.session_;
    auto st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), c.error);
    EXPECT_EQ(rig.session_, before);
    EXPECT_EQ(rig.saves_, 0);
    EXPECT_TRUE(cardNames(rig.path_).empty());
  }
}

// Recovery and Reapply open exactly the passes that GuardsWriteNothing refuses with "requires
// explicit recovery" for V1.2.0 pass 3 and V1.2.4 pass 5.
TEST_F(PrepareTest, RecoveryAndReinstallOpenPassesThePhotoWouldSkip) {
  session_.Photo.Software = "V1.2.0";
  session_.Pass = 3;
  session_.Recovery = true;
  EXPECT_TRUE(prepare().has_value());

  testing::CardRig latest;
  latest.session_.Photo.Software = "V1.2.4";
  latest.session_.Pass = 5;
  latest.session_.Recovery = true;
  auto st = latest.engine_.Prepare(Context::Background(), latest.storage_.card, latest.session_);
  EXPECT_TRUE(st.has_value()) << st.error().text();

  testing::CardRig reinstall;
  reinstall.session_.Photo.Software = "V1.2.4";
  reinstall.session_.Pass = 5;
  reinstall.session_.Reapply = true;
  EXPECT_TRUE(reinstall.engine_.Prepare(Context::Background(), reinstall.storage_.card, reinstall.session_));
  // Pass n writes package row n − 1, so reapplying pass 5 leaves row 4 under the firmware name.
  EXPECT_EQ(reinstall.read("FW_K7Q2.bin"), reinstall.bytes(4));
}

// A file already under the staging name that the journal does not list as pending is not ours: it
// is refused as a conflict, left as it was, and never added to Pending, while the journal records
// the error with the session still "preparing".
TEST_F(PrepareTest, ForeignFileUnderAStagingNameIsLeftAlone) {
  const std::string staging = StagingNameFor(payload(0));
  put(staging, "someone else's");
  auto st = prepare();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "conflict: " + staging);
  EXPECT_EQ(read(staging), "someone else's");
  EXPECT_FALSE(saved_.Pending->contains(staging));
  EXPECT_EQ(saved_.Events->back().Kind, "error");
  EXPECT_EQ(saved_.State, "preparing");
}

TEST_F(PrepareTest, LeftoversOfACrashedAttemptAreCleanedFirst) {
  const std::string staging = StagingNameFor(payload(0));
  // Only the first 1000 bytes of the image stand for a copy cut short; the Pending entry with the
  // image's digest is what proves it ours.
  put(staging, bytes(0).substr(0, 1000));  // half written
  session_.State = "preparing";
  (*session_.Pending)[staging] = payload(0).SHA256;
  (*session_.Pending)[".qm-gone.tmp"] = "whatever";  // listed, file never created
  // One run cleans both leftovers first: the partial file is removed and the listed-but-absent
  // name is dropped, then the pass completes.
  ASSERT_TRUE(prepare().has_value());
  EXPECT_EQ(read("FW_K7Q2.bin"), bytes(0));
  EXPECT_FALSE(exists(staging));
  EXPECT_TRUE(session_.Pending->empty());
}

// A 64-character digest that matches no content: the file under this pending name is neither the
// recorded image nor empty, so it is refused.
TEST_F(PrepareTest, PendingNameThatIsNotOursIsReportedNotRemoved) {
  session_.State = "preparing";
  (*session_.Pending)[".qm-notes.tmp"] = std::string(64, 'a');
  put(".qm-notes.tmp", "other content");
  auto st = prepare();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "conflict: .qm-notes.tmp");
  EXPECT_EQ(read(".qm-notes.tmp"), "other content");
  // The clean-up drops a name that is not a staging name without touching the card.
  EXPECT_FALSE(saved_.Pending->contains(".qm-notes.tmp"));

  // The same Pending entry with no file on the card is simply dropped, and the pass completes.
  testing::CardRig missing;
  missing.session_.State = "preparing";
  (*missing.session_.Pending)[".qm-notes.tmp"] = std::string(64, 'a');
  EXPECT_TRUE(missing.engine_.Prepare(Context::Background(), missing.storage_.card, missing.session_));
  EXPECT_TRUE(missing.session_.Pending->empty());
}

// Leftovers of an interrupted copy whose journal was lost: a file under
// the staging name of the very image it is being copied to, holding nothing
// or only that image's first bytes, is proven ours by name and content and
// replaced. Other content under that name, and an empty firmware file, stay
// and are named; the empty one with words of its own.
TEST(Leftovers, WithoutAJournalEntry) {
  // The hint tells an empty firmware file apart from other conflicts, so it can be reported in
  // words of its own.
  struct Case {
    const char* name;
    std::string file;
    std::function<std::string(const testing::CardRig&)> content;
    std::string refusal;  // empty: the pass completes
    Error::Hint hint;
  };
  // The staging name comes from payload 0 of the packed package, the same image the rigs below
  // copy to FW_K7Q2.bin.
  const std::string staging = StagingNameFor(testing::packedPackage().Payloads.at(0));
  const Case cases[] = {
      {"empty staging file", staging, [](const testing::CardRig&) { return std::string(); }, "", Error::Hint::none},
      {"half-written staging file", staging, [](const testing::CardRig& r) { return r.bytes(0).substr(0, 70000); }, "",
       Error::Hint::none},
      {"staging name, other bytes", staging, [](const testing::CardRig&) { return std::string("mine"); },
       "conflict: " + staging, Error::Hint::none},
      {"empty firmware file", "FW_K7Q2.bin", [](const testing::CardRig&) { return std::string(); },
       "conflict: FW_K7Q2.bin", Error::Hint::empty_firmware_file},
      {"firmware file, other bytes", "FW_K7Q2.bin", [](const testing::CardRig&) { return std::string("x"); },
       "conflict: FW_K7Q2.bin", Error::Hint::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CardRig rig;
    // Content is built from this rig's own package bytes, so a 70000-byte prefix is a true prefix
    // of row 0.
    const std::string content = c.content(rig);
    rig.put(c.file, content);
    auto st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_);
    if (c.refusal.empty()) {
      ASSERT_TRUE(st.has_value()) << st.error().text();
      // After success the leftover staging file is gone and the firmware name holds the full
      // image.
      EXPECT_FALSE(rig.exists(c.file));
      EXPECT_EQ(rig.read("FW_K7Q2.bin"), rig.bytes(0));
      continue;
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), c.refusal);
    EXPECT_EQ(st.error().hint(), c.hint);
    EXPECT_EQ(rig.read(c.file), content);
  }
}

// First the checkpoint names of an uninterrupted pass are recorded; then each run refuses exactly
// one checkpoint call, by index, and checks what the clean-up left.
TEST_F(PrepareTest, EveryCheckpointRefusedInTurn) {
  for (int pass = kFirstPass; pass <= kLastPass; ++pass) {
    // Count the steps of this pass first.
    std::vector<std::string> steps;
    {
      testing::CardRig rig;
      rig.session_.Pass = pass;
      rig.engine_.Checkpoint = [&](std::string_view step) -> Status {
        steps.emplace_back(step);
        return {};
      };
      ASSERT_TRUE(rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_));
    }
    for (std::size_t refuse = 0; refuse < steps.size(); ++refuse) {
      const std::string& step = steps[refuse];
      SCOPED_TRACE("pass " + std::to_string(pass) + " step " + step);
      testing::CardRig rig;
      // Earlier passes run before the counting hook is installed, so call index refuse counts only
      // this pass's checkpoints.
      if (pass > 1) {  // the card as the earlier passes left it
        for (int p = 1; p < pass; ++p) {
          rig.session_.Pass = p;
          rig.session_.State = "review";
          ASSERT_TRUE(rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_));
        }
        rig.session_.State = "review";
        rig.session_.Pass = pass;
      }
      std::size_t call = 0;
      rig.engine_.Checkpoint = [&](std::string_view) -> Status {
        return call++ == refuse ? fail(Error::plain("refused")) : Status{};
      };
      auto st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_);
      ASSERT_FALSE(st.has_value());
      // Only a refusal at the "verifying" step is reported under "verify"; a refusal at any other
      // step is reported as "copy".
      const std::string want_code = step == "verifying" ? "verify" : "copy";
      EXPECT_EQ(st.error().text(), want_code + ": refused");
      for (const auto& name : cardNames(rig.path_)) EXPECT_FALSE(stagingName(name)) << name;
      EXPECT_TRUE(rig.saved_.Pending->empty());
      EXPECT_EQ(rig.saved_.Events->back().Kind, "error");
      EXPECT_EQ(rig.saved_.State, "preparing");
      // With the hook cleared, the retry must finish from whatever the refusal left and pass the
      // final check.
      rig.engine_.Checkpoint = nullptr;
      auto again = rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_);
      ASSERT_TRUE(again.has_value()) << again.error().text();
      EXPECT_TRUE(rig.engine_.VerifyPrepared(Context::Background(), rig.storage_.card, rig.session_));
    }
  }
}

TEST_F(PrepareTest, FailedFinalSaveLeavesThePreparationUnfinished) {
  // The journal refuses the one save that would record the pass as prepared.
  bool refused = false;
  // Only the first save whose State is "prepared" fails; every other save is counted and kept, the
  // clean-up's save included.
  engine_.WriteJournal = [&](const Session& s) -> Status {
    if (s.State == "prepared" && !refused) {
      refused = true;
      return fail(Error::plain("disk full"));
    }
    ++saves_;
    saved_ = s;
    return {};
  };
  auto st = prepare();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(refused);
  // A journal failure is reported with the "session" code, not under the step that was running.
  EXPECT_EQ(st.error().text(), "session: disk full");
  EXPECT_EQ(session_.State, "preparing");
  EXPECT_EQ(saved_.State, "preparing");  // the clean-up's save
  EXPECT_EQ(saved_.Events->back().Kind, "error");
  // The files are there; preparing again finishes the pass.
  auto again = prepare();
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_EQ(saved_.State, "prepared");
}

TEST_F(PrepareTest, CommittedButUnrecordedFileIsAcceptedNextTime) {
  // The "after-commit-<name>" checkpoint runs once the file has its final name but before Owned
  // records it.
  engine_.Checkpoint = [](std::string_view step) -> Status {
    if (step == "after-commit-FW_K7Q2.bin") return fail(Error::plain("pulled"));
    return {};
  };
  auto st = prepare();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "copy: pulled");
  EXPECT_EQ(read("FW_K7Q2.bin"), bytes(0));
  EXPECT_FALSE(saved_.Owned->contains("FW_K7Q2.bin"));
  engine_.Checkpoint = nullptr;
  // The next run finds the committed bytes equal to the package image and accepts them, so the
  // pass ends "prepared".
  ASSERT_TRUE(prepare().has_value());
  EXPECT_EQ(session_.State, "prepared");
}

TEST_F(PrepareTest, PassThreeRemovesOnlyOurOwnBootloader) {
  // advanceTo leaves pass 1's bootloader and pass 2's firmware on the card; pass 3 must remove the
  // bootloader and write row 2.
  advanceTo(3);
  ASSERT_TRUE(exists("BT40713C.bin"));
  ASSERT_TRUE(prepare().has_value());
  EXPECT_FALSE(exists("BT40713C.bin"));
  EXPECT_FALSE(session_.Owned->contains("BT40713C.bin"));
  EXPECT_EQ(cardNames(path_), std::vector<std::string>{"FW_K7Q2.bin"});
  EXPECT_EQ(read("FW_K7Q2.bin"), bytes(2));

  // Already gone: pass 3 succeeds just the same.
  testing::CardRig gone;
  gone.session_.Pass = 3;
  EXPECT_TRUE(gone.engine_.Prepare(Context::Background(), gone.storage_.card, gone.session_));

  // The package's own bootloader goes even when the journal lost it.
  testing::CardRig unlisted;
  unlisted.session_.Pass = 3;
  unlisted.put("BT40713C.bin", unlisted.bytes(1));
  (*unlisted.session_.Owned)["BT40713C.bin"] = std::string(64, '0');
  EXPECT_TRUE(unlisted.engine_.Prepare(Context::Background(), unlisted.storage_.card, unlisted.session_));
  EXPECT_FALSE(unlisted.exists("BT40713C.bin"));

  // Any other bootloader is a conflict and stays, whatever the journal says.
  for (bool owned : {false, true}) {
    testing::CardRig foreign;
    foreign.session_.Pass = 3;
    std::string other = foreign.bytes(1);
    // Flipping one bit of byte 7 gives a bootloader that is not the package's; with owned true,
    // the journal even records its hash, and it is still refused.
    other[7] ^= 1;
    foreign.put("BT40713C.bin", other);
    if (owned) (*foreign.session_.Owned)["BT40713C.bin"] = Hash(other);
    auto st = foreign.engine_.Prepare(Context::Background(), foreign.storage_.card, foreign.session_);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().text(), "conflict: BT40713C.bin");
    EXPECT_EQ(foreign.read("BT40713C.bin"), other);
  }
}

// In passes 4 and 5 the package's own bootloader on the card, unlisted (put
// back by the owner, or forgotten by a lost journal), is accepted by the
// check before preparing; the pass then removes it rather than writing its
// files and refusing the card in the final check on every retry.
TEST_F(PrepareTest, LaterPassesRemoveThePackagesOwnBootloaderToo) {
  // Preflight must accept the package's own bootloader here, or Prepare would never run; Prepare
  // then removes it, and the final listing holds only the firmware.
  for (const int pass : {4, 5}) {
    SCOPED_TRACE(pass);
    testing::CardRig rig;
    rig.session_.Pass = pass;
    rig.put("BT40713C.bin", rig.bytes(1));
    ASSERT_TRUE(rig.engine_.Preflight(Context::Background(), rig.storage_.card, rig.session_));
    auto st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_);
    ASSERT_TRUE(st.has_value()) << st.error().text();
    EXPECT_EQ(cardNames(rig.path_), std::vector<std::string>{"FW_K7Q2.bin"});
    EXPECT_TRUE(rig.engine_.VerifyPrepared(Context::Background(), rig.storage_.card, rig.session_));

    // The foreign bootloader is refused before any firmware file is written.
    testing::CardRig foreign;
    foreign.session_.Pass = pass;
    std::string other = foreign.bytes(1);
    other[7] ^= 1;
    foreign.put("BT40713C.bin", other);
    auto refused = foreign.engine_.Prepare(Context::Background(), foreign.storage_.card, foreign.session_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "conflict: BT40713C.bin");
    EXPECT_FALSE(foreign.exists("FW_K7Q2.bin"));  // refused before anything was written
    EXPECT_EQ(foreign.read("BT40713C.bin"), other);
  }
}

// What a power cut leaves when a rename or a removal on the card was lost
// while the journal went on: the card holds one of the package's images
// where the journal expects another. Those bytes are provably ours.
TEST_F(PrepareTest, OurOwnImageIsNeverStranded) {
  struct Case {
    const char* name;
    int pass;
    // Each package row's bytes are put under its name on the card, and the journal records the
    // row's digest, not the bytes.
    std::map<std::string, int> card;   // file -> package row
    std::map<std::string, int> owned;  // journal -> package row
  };
  const Case cases[] = {
      {"pass 4 owned, pass 3's image on the card", 4, {{"FW_K7Q2.bin", 2}}, {{"FW_K7Q2.bin", 3}}},
      {"pass 3 owned, pass 1's image on the card", 3, {{"FW_K7Q2.bin", 0}, {"BT40713C.bin", 1}}, {{"FW_K7Q2.bin", 2}}},
      {"nothing owned, pass 5's image on the card", 5, {{"FW_K7Q2.bin", 4}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CardRig rig;
    rig.session_.Pass = c.pass;
    for (const auto& [name, row] : c.card) rig.put(name, rig.bytes(row));
    for (const auto& [name, row] : c.owned) (*rig.session_.Owned)[name] = rig.payload(row).SHA256;
    auto st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_);
    ASSERT_TRUE(st.has_value()) << st.error().text();
    EXPECT_EQ(cardNames(rig.path_), std::vector<std::string>{"FW_K7Q2.bin"});
    // Whatever image was stranded, the pass ends with only row pass − 1 under FW_K7Q2.bin.
    EXPECT_EQ(rig.read("FW_K7Q2.bin"), rig.bytes(c.pass - 1));
    EXPECT_TRUE(rig.engine_.VerifyPrepared(Context::Background(), rig.storage_.card, rig.session_));
  }
}

// A power cut on FAT between a rename and the renamed file's flush leaves
// the final name empty, or holding the image's first bytes. When the
// journal proves the name ours (owned, or pending under that name) the next
// attempt, and the check before it, replace the file; any other content
// under a firmware name is someone else's and stays.
TEST_F(PrepareTest, WhatACutLeftOfOurOwnFileIsReplacedAndNothingElse) {
  // silent means the journal has no entry for the file; expected_row gives the digest recorded
  // under owned or pending.
  enum class Journal { silent, owned, pending };
  struct Case {
    const char* name;
    int pass;
    const char* file;
    std::function<std::string(const testing::CardRig&)> content;
    Journal journal;
    int expected_row;  // the image the journal expects under the name
    bool replaced;     // else a conflict on that name
  };
  auto empty = [](const testing::CardRig&) { return std::string(); };
  // Makes a content function that yields the first 1000 bytes of the given row.
  auto prefix = [](int row) { return [row](const testing::CardRig& r) { return r.bytes(row).substr(0, 1000); }; };
  const Case cases[] = {
      {"empty final file owned", 1, "FW_K7Q2.bin", empty, Journal::owned, 0, true},
      {"empty final file pending", 1, "FW_K7Q2.bin", empty, Journal::pending, 0, true},
      {"prefix owned", 1, "FW_K7Q2.bin", prefix(0), Journal::owned, 0, true},
      {"prefix pending", 1, "BT40713C.bin", prefix(1), Journal::pending, 1, true},
      {"full correct image pending", 1, "FW_K7Q2.bin", [](const auto& r) { return r.bytes(0); }, Journal::pending, 0,
       true},
      {"empty file of the pass before, owned", 4, "FW_K7Q2.bin", empty, Journal::owned, 2, true},
      {"empty bootloader owned, removed by pass 3", 3, "BT40713C.bin", empty, Journal::owned, 1, true},
      {"other content owned", 1, "FW_K7Q2.bin", [](const auto&) { return std::string("someone's"); }, Journal::owned, 0,
       false},
      {"other content pending", 1, "FW_K7Q2.bin", [](const auto&) { return std::string("someone's"); },
       Journal::pending, 0, false},
      {"prefix with one byte changed", 1, "FW_K7Q2.bin",
       [](const auto& r) {
         std::string b = r.bytes(0).substr(0, 1000);
         b[500] ^= 1;
         return b;
       },
       Journal::owned, 0, false},
      {"the image and one byte more", 1, "FW_K7Q2.bin", [](const auto& r) { return r.bytes(0) + "x"; },
       Journal::pending, 0, false},
      {"prefix of another image than the journal expects", 4, "FW_K7Q2.bin", prefix(4), Journal::owned, 2, false},
      {"foreign empty file", 1, "FW_K7Q2.bin", empty, Journal::silent, 0, false},
      {"foreign empty file, name differs in case", 1, "fw_k7q2.bin", empty, Journal::silent, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CardRig rig;
    rig.session_.Pass = c.pass;
    rig.session_.State = "preparing";
    const std::string content = c.content(rig);
    rig.put(c.file, content);
    // notes.txt is the owner's file; every case checks it survives untouched.
    rig.put("notes.txt", "mine");
    if (c.journal == Journal::owned) (*rig.session_.Owned)[c.file] = rig.payload(c.expected_row).SHA256;
    if (c.journal == Journal::pending) (*rig.session_.Pending)[c.file] = rig.payload(c.expected_row).SHA256;

    // Preflight and Prepare both run on the same state and must agree: both replace the file, or
    // both refuse it with the same conflict.
    auto checked = rig.engine_.Preflight(Context::Background(), rig.storage_.card, rig.session_);
    auto prepared = rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_);
    EXPECT_EQ(rig.read("notes.txt"), "mine");
    if (!c.replaced) {
      ASSERT_FALSE(checked.has_value());
      // This covers the lower-case "fw_k7q2.bin" too, which is refused under its own spelling.
      EXPECT_EQ(checked.error().text(), std::string("conflict: ") + c.file);
      ASSERT_FALSE(prepared.has_value());
      EXPECT_EQ(prepared.error().text(), std::string("conflict: ") + c.file);
      EXPECT_EQ(rig.read(c.file), content);
      continue;
    }
    ASSERT_TRUE(checked.has_value()) << checked.error().text();
    ASSERT_TRUE(prepared.has_value()) << prepared.error().text();
    EXPECT_TRUE(rig.session_.Pending->empty());
    // The expected listing is notes.txt plus every payload name of the pass's stage, sorted to
    // match cardNames.
    const auto payloads = rig.engine_.Package.Stage(c.pass);
    ASSERT_TRUE(payloads.has_value());
    std::vector<std::string> names{"notes.txt"};
    for (const auto& p : *payloads) {
      names.push_back(p.Name);
      EXPECT_EQ(rig.read(p.Name), std::string(p.Data.text())) << p.Name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(cardNames(rig.path_), names);
    EXPECT_TRUE(rig.engine_.VerifyPrepared(Context::Background(), rig.storage_.card, rig.session_));
  }
}

// A rename that fails leaves the final name listed as pending: whatever the
// card holds there is looked at by the next attempt, never forgotten.
TEST_F(PrepareTest, AFailedRenameKeepsTheFinalNamePending) {
  // Fails every rename before it happens, so each copy stops after its staging file is written.
  class RefuseRenames final : public FileWatcher {
   public:
    Status Before(const FileChange& c) override {
      if (c.kind == FileChange::Kind::rename) return fail(Error::plain("device gone"));
      return {};
    }
    void After(const FileChange&) override {}
  } refuse;
  // The watcher is global, so it is cleared right after the run and no later Prepare sees it.
  WatchFileChanges(&refuse);
  auto st = prepare();
  WatchFileChanges(nullptr);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "copy: device gone");
  // Pending keeps the final name with its digest, while the staging name is gone from both journal
  // and card.
  EXPECT_EQ(*saved_.Pending, (FileDigests{{"FW_K7Q2.bin", payload(0).SHA256}}));
  for (const auto& name : cardNames(path_)) EXPECT_FALSE(stagingName(name)) << name;

  auto again = prepare();
  ASSERT_TRUE(again.has_value()) << again.error().text();
  EXPECT_TRUE(session_.Pending->empty());
  EXPECT_EQ(read("FW_K7Q2.bin"), bytes(0));
}

// Each altered copy of the session, or change to the card, fails with its own code: a digest
// mismatch or missing Owned entry gives "verify", a wrong state gives "state", and an unknown file
// gives "conflict".
TEST_F(PrepareTest, VerifyPreparedChecksCardAndJournal) {
  ASSERT_TRUE(prepare().has_value());
  EXPECT_TRUE(engine_.VerifyPrepared(Context::Background(), storage_.card, session_).has_value());

  Session wrong_owned = session_;
  (*wrong_owned.Owned)["FW_K7Q2.bin"] = std::string(64, 'f');
  EXPECT_EQ(engine_.VerifyPrepared(Context::Background(), storage_.card, wrong_owned).error().text(),
            "verify: FW_K7Q2.bin");
  Session not_owned = session_;
  not_owned.Owned->erase("BT40713C.bin");
  EXPECT_EQ(engine_.VerifyPrepared(Context::Background(), storage_.card, not_owned).error().text(),
            "verify: BT40713C.bin");
  Session review = session_;
  review.State = "review";
  EXPECT_EQ(engine_.VerifyPrepared(Context::Background(), storage_.card, review).error().text(),
            "state: prepared verification unavailable");

  put("EXTRA.BIN", "x");
  EXPECT_EQ(engine_.VerifyPrepared(Context::Background(), storage_.card, session_).error().text(),
            "conflict: EXTRA.BIN");
  // The extra file is removed first, so the next check fails only on the changed bytes.
  ASSERT_TRUE(std::filesystem::remove(file("EXTRA.BIN")));
  put("FW_K7Q2.bin", "changed");
  EXPECT_EQ(engine_.VerifyPrepared(Context::Background(), storage_.card, session_).error().text(),
            "verify: FW_K7Q2.bin");
}

TEST_F(PrepareTest, ACardThatChangesMidwayStopsThePreparation) {
  int calls = 0;
  engine_.Checkpoint = [&](std::string_view) -> Status {
    // On the second checkpoint the card's ID changes, so Prepare stops with the "target" error,
    // and no staging file may remain.
    if (++calls == 2) storage_.card.ID = "usb:another";  // swapped after the first copy
    return {};
  };
  auto st = prepare();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "target: card changed or is not writable external storage");
  for (const auto& name : cardNames(path_)) EXPECT_FALSE(stagingName(name)) << name;
}

}  // namespace
}  // namespace qm
