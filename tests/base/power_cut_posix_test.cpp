// The power-cut file system that the engine's cut tests stand on: what it
// keeps and drops through the product's own file layer and confined root.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "base/atomic_replace.h"
#include "base/confined_root.h"
#include "power_cut_posix.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm {
namespace {

using Files = std::map<std::string, std::string>;

// Reads each entry of the folder, without recursing, into a map from file name to its bytes, so
// that a test can compare the whole folder after a cut in one EXPECT_EQ. The map keeps names
// sorted, so the order on disk does not matter.
Files filesIn(const std::string& dir) {
  Files out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out[e.path().filename().string()] = ss.str();
  }
  return out;
}

// Creates a new file through the root, which fails if the name exists. It writes the text, flushes
// the file's bytes only when sync is set, and closes the file. It never syncs the folder, so the
// new name is not made durable here. A failing ASSERT returns from this helper only, not from the
// calling test.
void put(const ConfinedRoot& root, const std::string& name, const std::string& text, bool sync) {
  auto fd = root.CreateExclusive(name, 0600);
  ASSERT_OK(fd);
  ASSERT_TRUE(WriteAll(fd->get(), text, name));
  if (sync) {
    ASSERT_TRUE(SyncFile(fd->get(), name));
  }
  ASSERT_TRUE(fd->close(name));
}

// One table row: the steps run while the folder is watched, and the exact folder contents expected
// once restore() has left what survives the cut.
struct Case {
  const char* name;
  std::function<void(const ConfinedRoot&, const std::string& dir)> act;
  Files after_cut;
};

TEST(PowerCut, KeepsWhatWasSyncedAndDropsTheRest) {
  // The folder starts with "old" = "1" (durable).
  const Case cases[] = {
      {"file and folder synced",
       [](const ConfinedRoot& r, auto&) {
         // The file's bytes and then the folder entry are both synced, so both "a" and the
         // untouched "old" survive.
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
       },
       {{"a", "x"}, {"old", "1"}}},
      {"name never synced", [](const ConfinedRoot& r, auto&) { put(r, "a", "x", true); }, {{"old", "1"}}},
      {"bytes never synced",
       [](const ConfinedRoot& r, auto&) {
         // The name is synced but the bytes are not, so "a" survives with zero bytes.
         put(r, "a", "x", false);
         ASSERT_TRUE(r.Sync());
       },
       {{"a", ""}, {"old", "1"}}},
      {"rename not synced",
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
         // The rename comes after the last folder sync, so the cut rolls it back: "a" keeps "x"
         // and "old" keeps "1".
         ASSERT_TRUE(r.Rename("a", "old"));
       },
       {{"a", "x"}, {"old", "1"}}},
      {"rename synced",
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         // Here the rename comes before the folder sync, which makes it durable: "old" holds "x"
         // and "a" is gone.
         ASSERT_TRUE(r.Rename("a", "old"));
         ASSERT_TRUE(r.Sync());
       },
       {{"old", "x"}}},
      {"removal not synced", [](const ConfinedRoot& r, auto&) { ASSERT_TRUE(r.Remove("old")); }, {{"old", "1"}}},
      {"removal synced",
       [](const ConfinedRoot& r, auto&) {
         // A removal alone is not durable; only the sync that follows it empties the folder.
         ASSERT_TRUE(r.Remove("old"));
         ASSERT_TRUE(r.Sync());
       },
       {}},
      {"replace by path",
       [](const ConfinedRoot& r, const std::string& dir) {
         put(r, "a", "x", true);
         // No folder sync through the root follows, so the replace by path must make the rename
         // durable by itself.
         ASSERT_TRUE(ReplaceFileAtomically(dir + "/a", dir + "/old"));
       },
       {{"old", "x"}}},
  };
  // Each case gets a fresh folder, root and watcher, so nothing carries over between rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    // "old" is written before the watch starts, so it counts as already durable.
    std::ofstream(dir.path() + "/old") << "1";
    auto root = ConfinedRoot::Open(dir.path());
    ASSERT_TRUE(root);
    // The folder is watched and started before the act, and stopped before problems are read;
    // restore() then leaves only what the simulated cut keeps.
    testing::PowerCut cut;
    cut.watch(dir.path());
    cut.start();
    c.act(*root, dir.path());
    cut.stop();
    // The streamed front() is evaluated only when the expectation fails, that is, when the list is
    // not empty.
    EXPECT_TRUE(cut.problems().empty()) << cut.problems().front();
    cut.restore();
    EXPECT_EQ(filesIn(dir.path()), c.after_cut);
  }
}

// FAT: a new or renamed name is written with size 0 and gets the file's size
// only when the file itself is flushed under it. The product's own rename
// through the root does that flush; a plain rename by path does not.
TEST(PowerCut, FatKeepsANameEmptyUntilItsFileIsFlushed) {
  using Entries = testing::PowerCut::Entries;
  // Like Case, but each row also picks the directory-entry model the watcher applies: vfat or
  // vfat_early.
  struct FatCase {
    const char* name;
    Entries entries;
    std::function<void(const ConfinedRoot&, const std::string& dir)> act;
    Files after_cut;
  };
  // Syncs the file's bytes only after an optional folder sync. With sync_folder_first, the entry
  // is made durable while it still has size 0, and the later file sync gives it the size; the row
  // expects "a" = "x".
  auto unsynced_file = [](const ConfinedRoot& r, const std::string& text, bool sync_folder_first) {
    auto fd = r.CreateExclusive("a", 0600);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(WriteAll(fd->get(), text, "a"));
    if (sync_folder_first) {
      ASSERT_TRUE(r.Sync());
    }
    ASSERT_TRUE(SyncFile(fd->get(), "a"));
    ASSERT_TRUE(fd->close("a"));
  };
  const FatCase cases[] = {
      {"file then folder synced",
       Entries::vfat,
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
       },
       {{"a", "x"}, {"old", "1"}}},
      {"folder synced, file never",
       Entries::vfat,
       [](const ConfinedRoot& r, auto&) {
         // The bytes are never flushed, so FAT keeps the synced name at size 0 and "a" comes back
         // empty.
         put(r, "a", "x", false);
         ASSERT_TRUE(r.Sync());
       },
       {{"a", ""}, {"old", "1"}}},
      {"folder synced before the file",
       Entries::vfat,
       [&](const ConfinedRoot& r, auto&) { unsynced_file(r, "x", true); },
       {{"a", "x"}, {"old", "1"}}},
      {"rename through the root, folder synced",
       Entries::vfat,
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
         // The root's rename flushes the file under its new name, so once the folder is synced
         // "old" keeps its full size.
         ASSERT_TRUE(r.Rename("a", "old"));
         ASSERT_TRUE(r.Sync());
       },
       {{"old", "x"}}},
      {"rename through the root, folder not synced",
       Entries::vfat,
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
         // No folder sync follows the rename, so the cut keeps the entries as they were before it.
         ASSERT_TRUE(r.Rename("a", "old"));
       },
       {{"a", "x"}, {"old", "1"}}},
      {"rename by path, then the folder synced",
       Entries::vfat,
       [](const ConfinedRoot& r, const std::string& dir) {
         put(r, "a", "x", true);
         // The replace by path leaves "old" durable but at size 0, even though the call succeeds.
         ASSERT_TRUE(ReplaceFileAtomically(dir + "/a", dir + "/old"));
       },
       {{"old", ""}}},
      {"names reach the card early: a new file",
       Entries::vfat_early,
       [](const ConfinedRoot& r, auto&) { put(r, "a", "x", false); },
       {{"a", ""}, {"old", "1"}}},
      {"names reach the card early: rename by path",
       Entries::vfat_early,
       [](const ConfinedRoot& r, const std::string& dir) {
         // With vfat_early, names reach the card without any folder sync, yet the renamed entry
         // still has size 0.
         put(r, "a", "x", true);
         ASSERT_TRUE(ReplaceFileAtomically(dir + "/a", dir + "/old"));
       },
       {{"old", ""}}},
      {"names reach the card early: rename through the root",
       Entries::vfat_early,
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         // With no folder sync, "old" keeps "x": the name is already on the card, and the root's
         // rename flushes the file under it.
         ASSERT_TRUE(r.Rename("a", "old"));
       },
       {{"old", "x"}}},
      {"names reach the card early: removal",
       Entries::vfat_early,
       [](const ConfinedRoot& r, auto&) { ASSERT_TRUE(r.Remove("old")); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    std::ofstream(dir.path() + "/old") << "1";
    auto root = ConfinedRoot::Open(dir.path());
    ASSERT_TRUE(root);
    testing::PowerCut cut;
    // Passing the row's entry model is the only difference from the loop in the test above.
    cut.watch(dir.path(), c.entries);
    cut.start();
    c.act(*root, dir.path());
    cut.stop();
    EXPECT_TRUE(cut.problems().empty()) << cut.problems().front();
    cut.restore();
    EXPECT_EQ(filesIn(dir.path()), c.after_cut);
  }
}

TEST(PowerCut, RefusesEveryChangeFromTheCutOn) {
  TestDir dir;
  auto root = ConfinedRoot::Open(dir.path());
  ASSERT_TRUE(root);
  testing::PowerCut cut(2);  // create, write, then nothing
  cut.watch(dir.path());
  cut.start();
  auto fd = root->CreateExclusive("a", 0600);
  ASSERT_TRUE(fd);
  EXPECT_TRUE(WriteAll(fd->get(), "x", "a"));
  // The file sync would be the third change; it is refused, so SyncFile reports failure, and the
  // removal after it is refused too.
  EXPECT_FALSE(SyncFile(fd->get(), "a"));
  EXPECT_FALSE(root->Remove("a"));
  cut.stop();
  // cut() reports that the cut happened, and changes() counts only the two changes that were let
  // through.
  EXPECT_TRUE(cut.cut());
  EXPECT_EQ(cut.changes(), 2);
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/a"));  // refused before it was done
  cut.restore();
  // Restore drops even the created file, since neither its bytes nor the folder were ever synced.
  EXPECT_EQ(filesIn(dir.path()), Files{});
}

}  // namespace
}  // namespace qm
