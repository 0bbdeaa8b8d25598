// The power goes at every change a preparation makes, to the card or to the
// journal, in turn. What the restart finds is only what was made durable
// (see power_cut_linux.h); from there the journal must load whole, the card
// must hold nothing the journal cannot account for, the owner's files must
// be as they were, and a new preparation must finish and verify. The card
// is cut as a journaling file system and as FAT, whose renamed files come
// back empty unless they were flushed under their new names, and whose
// entries may lie in different sectors: a file flushed under its new name
// before its old name's removal is durable would leave two names on one
// chain of clusters.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include <sys/stat.h>

#include "base/file_watch.h"
#include "base/hash.h"
#include "core/passes.h"
#include "interrupted_rig.h"
#include "power_cut_linux.h"

namespace qm {
namespace {

using testing::Files;
using testing::snapshot;

bool ours_by_name(const std::string& name) { return firmwareName(name) || stagingName(name); }

class CutRig : public testing::InterruptedRig {
 public:
  // An image of the package under its own name.
  bool ownImage(const std::string& name, const std::string& bytes) const {
    const std::string d = Hash(bytes);
    for (const auto& p : engine_.Package.Payloads) {
      if (p.Name == name && p.SHA256 == d) return true;
    }
    return false;
  }
  // What a cut leaves of a file that `s` proves ours (owned, or pending
  // under its final name): nothing, or the first bytes of the image `s`
  // expects there.
  bool leftOfOurs(const Session& s, const std::string& name, const std::string& bytes) const {
    for (const FileDigests* recorded : {&*s.Owned, &*s.Pending}) {
      auto it = recorded->find(name);
      if (it == recorded->end()) continue;
      if (bytes.empty()) return true;
      for (const auto& p : engine_.Package.Payloads) {
        if (p.Name == name && p.SHA256 == it->second && p.Data.text().starts_with(bytes)) return true;
      }
    }
    return false;
  }
};

using Entries = testing::PowerCut::Entries;

class PowerCutTest : public ::testing::TestWithParam<std::tuple<int, Entries>> {
 protected:
  void SetUp() override {
    template_card_ = base_.path() + "/card";
    template_journal_ = base_.path() + "/session.json";
    CutRig rig;
    rig.makeTemplate(std::get<0>(GetParam()));
    if (HasFatalFailure()) return;
    rig.saveTemplate(template_card_, template_journal_);
  }

  // Prepares with the power cut before change number `cut_at` (never when
  // negative) and returns what went wrong after the restart, or nothing.
  std::string cutAndRestart(long cut_at, long* changes) {
    CutRig rig;
    rig.copyFrom(template_card_, template_journal_);
    const Files before = snapshot(rig.path_);
    auto loaded = LoadSession(rig.journal());
    if (!loaded) return "template journal: " + loaded.error().text();

    std::set<std::string> journals{snapshot(rig.journal_dir()).at("session.json")};
    rig.engine_.WriteJournal = [&](const Session& s) {
      journals.insert(EncodeSession(s));
      return SaveSession(rig.journal(), s);
    };
    testing::PowerCut cut(cut_at);
    cut.watch(rig.path_, std::get<1>(GetParam()));
    cut.watch(rig.journal_dir());
    cut.start();
    Session s = *loaded;
    auto first = rig.engine_.Prepare(Context::Background(), rig.storage_.card, s);
    cut.stop();
    if (changes != nullptr) *changes = cut.changes();
    if (!cut.problems().empty()) return "model: " + cut.problems().front();
    if (!cut.cut() && !first) return "preparation failed without a cut: " + first.error().text();
    cut.restore();

    // The journal is the old one or one that was saved, whole.
    const Files journal_dir = snapshot(rig.journal_dir());
    if (!journal_dir.contains("session.json")) return "journal gone";
    if (!journals.contains(journal_dir.at("session.json"))) return "journal is neither old nor new";
    for (const auto& [name, text] : journal_dir) {
      if (name != "session.json" && !(name.starts_with("session-") && name.ends_with(".tmp"))) {
        return "stray file beside the journal: " + name;
      }
    }
    auto resumed = LoadSession(rig.journal());
    if (!resumed) return "journal: " + resumed.error().text();

    // The owner's files are as they were; ours are accounted for.
    const Files after = snapshot(rig.path_);
    for (const auto& [name, bytes] : before) {
      if (ours_by_name(name)) continue;
      if (!after.contains(name)) return "owner's file gone: " + name;
      if (after.at(name) != bytes) return "owner's file changed: " + name;
    }
    for (const auto& [name, bytes] : after) {
      if (stagingName(name) && !resumed->Pending->contains(name)) return "staging file not in the journal: " + name;
      if (firmwareName(name) && !rig.ownImage(name, bytes) && !rig.leftOfOurs(*resumed, name, bytes)) {
        return "firmware file that is not ours: " + name;
      }
      if (!ours_by_name(name) && !before.contains(name)) return "new file: " + name;
    }

    // A new preparation from there finishes and verifies.
    Session again = *resumed;
    rig.engine_.WriteJournal = [&rig](const Session& x) { return SaveSession(rig.journal(), x); };
    if (again.State != "prepared") {
      if (auto st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, again); !st) {
        return "state " + resumed->State + ", prepare again: " + st.error().text();
      }
    }
    if (auto st = rig.engine_.VerifyPrepared(Context::Background(), rig.storage_.card, again); !st) {
      return "state " + resumed->State + ", verify: " + st.error().text();
    }
    for (const auto& [name, bytes] : snapshot(rig.path_)) {
      if (stagingName(name)) return "staging file left after the new preparation: " + name;
    }
    return {};
  }

  TestDir base_;
  std::string template_card_, template_journal_;
};

TEST_P(PowerCutTest, EveryChangeOfThePreparation) {
  if (HasFatalFailure()) return;
  long changes = 0;
  // Uninterrupted, then restarted: everything it did must be durable.
  EXPECT_EQ(cutAndRestart(-1, &changes), "");
  ASSERT_GT(changes, 20);
  std::vector<std::string> failed;
  for (long at = 0; at <= changes; ++at) {
    const std::string what = cutAndRestart(at, nullptr);
    if (!what.empty()) failed.push_back("cut before change " + std::to_string(at) + ": " + what);
  }
  std::string listed;
  for (const auto& f : failed) listed += "\n  " + f;
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << changes + 1 << " cut points of pass "
                              << std::get<0>(GetParam()) << " fail:" << listed;
  RecordProperty("cut_points", static_cast<int>(changes + 1));
}

// A card that acknowledges every write and keeps none of them (worn-out
// flash, a card smaller than it claims) must be refused before anything is
// renamed: the read-back reads the card, not the computer's memory. Retry
// refuses again, and no firmware-named file holds wrong bytes.
TEST(LossyCard, IsRefusedWithVerifyOnEveryAttempt) {
  for (const int pass : {1, 3}) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    CutRig rig;
    rig.makeTemplate(pass);
    if (::testing::Test::HasFatalFailure()) return;
    auto loaded = LoadSession(rig.journal());
    ASSERT_TRUE(loaded) << loaded.error().text();
    Session s = *loaded;
    const testing::Files before = snapshot(rig.path_);
    testing::PowerCut card;
    card.watch(rig.path_, Entries::vfat);
    card.watch(rig.journal_dir());
    card.loseWrites();
    card.start();
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, s);
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().code(), "verify") << st.error().text();
      EXPECT_EQ(st.error().hint(), Error::Hint::card_lost_writes);
      EXPECT_EQ(s.State, "preparing");
    }
    card.stop();
    EXPECT_TRUE(card.problems().empty()) << card.problems().front();
    for (const auto& [name, bytes] : snapshot(rig.path_)) {
      EXPECT_FALSE(stagingName(name)) << name;
      if (firmwareName(name)) {
        ASSERT_TRUE(before.contains(name)) << name;
        EXPECT_TRUE(before.at(name) == bytes) << name << " changed";
      }
    }
  }
}

// Our old final file is removed, and the removal flushed, before the new
// one is renamed onto its name: on FAT a cut right after a rename over a
// file can leave the old entry pointing at clusters the rename freed.
TEST(Commit, NeverRenamesOverAFile) {
  class NoteReplacingRenames final : public FileWatcher {
   public:
    Status Before(const FileChange& c) override {
      if (c.kind != FileChange::Kind::rename) return {};
      struct stat st {};
      const std::string to(c.to.name);
      if (::fstatat(c.to.folder == kNoFile ? AT_FDCWD : c.to.folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        replaced.push_back(to);
      }
      return {};
    }
    void After(const FileChange&) override {}
    std::vector<std::string> replaced;
  };
  for (const int pass : {1, 2, 4}) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    CutRig rig;
    rig.makeTemplate(pass);
    if (::testing::Test::HasFatalFailure()) return;
    rig.engine_.WriteJournal = [&rig](const Session& x) { return SaveSession(rig.journal(), x); };
    auto loaded = LoadSession(rig.journal());
    ASSERT_TRUE(loaded) << loaded.error().text();
    Session s = *loaded;
    NoteReplacingRenames note;
    WatchFileChanges(&note);
    auto st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, s);
    WatchFileChanges(nullptr);
    ASSERT_TRUE(st.has_value()) << st.error().text();
    std::vector<std::string> card_renames;
    for (const auto& name : note.replaced) {
      if (name.find("session") == std::string::npos) card_renames.push_back(name);
    }
    EXPECT_TRUE(card_renames.empty()) << card_renames.front();
  }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, Entries>>& p) {
  constexpr const char* kNames[] = {"Journaling", "Fat", "FatEarlyEntries", "FatEntriesApart"};
  return "Pass" + std::to_string(std::get<0>(p.param)) + kNames[static_cast<int>(std::get<1>(p.param))];
}

INSTANTIATE_TEST_SUITE_P(Passes, PowerCutTest,
                         ::testing::Combine(::testing::Range(kFirstPass, kLastPass + 1),
                                            ::testing::Values(Entries::journaling, Entries::vfat, Entries::vfat_early,
                                                              Entries::vfat_split)),
                         caseName);

}  // namespace
}  // namespace qm
