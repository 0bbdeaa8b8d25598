// The power-cut file system that the engine's cut tests stand on: what it
// keeps and drops through the product's own file layer and confined root.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "base/atomic_replace.h"
#include "base/confined_root.h"
#include "power_cut_linux.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm {
namespace {

using Files = std::map<std::string, std::string>;

// Reads each entry directly in dir into a map from name to contents, so a whole folder can be
// compared with one EXPECT_EQ.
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

// Creates name exclusively through the root, writes text, flushes the file only when sync is set,
// and closes it; the folder itself is never flushed here, so whether the name outlives a cut is
// left to the caller.
void put(const ConfinedRoot& root, const std::string& name, const std::string& text, bool sync) {
  auto fd = root.CreateExclusive(name, 0600);
  ASSERT_OK(fd);
  ASSERT_TRUE(WriteAll(fd->get(), text, name));
  if (sync) {
    ASSERT_TRUE(SyncFile(fd->get(), name));
  }
  ASSERT_TRUE(fd->close(name));
}

// A rename that the model is told of, with no flush after it: the
// root's own Rename flushes, so it cannot show what a cut before the
// folder's flush keeps.
void renameUnflushed(const std::string& dir, const char* from, const char* to) {
  const std::string a = dir + "/" + from, b = dir + "/" + to;
  const FileChange change{.kind = FileChange::Kind::rename, .place = {kNoFile, a}, .to = {kNoFile, b}};
  ASSERT_TRUE(WatchedChange(change, [&](FileChange&) -> Status {
    // The callback makes the rename itself with the plain system call, turning a failure into an
    // errno error on the source path.
    if (::rename(a.c_str(), b.c_str()) != 0) return fail(Error::fromErrno(errno, "rename", a));
    return {};
  }));
}

// One action run on a root over a folder that already holds old, and the folder's contents
// expected after the cut.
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
         put(r, "a", "x", true);
         // Both the bytes and the folder are flushed, so a and old both survive.
         ASSERT_TRUE(r.Sync());
       },
       {{"a", "x"}, {"old", "1"}}},
      {"name never synced", [](const ConfinedRoot& r, auto&) { put(r, "a", "x", true); }, {{"old", "1"}}},
      {"bytes never synced",
       [](const ConfinedRoot& r, auto&) {
         // The folder flush keeps the name, but the unflushed bytes are lost, leaving a empty.
         put(r, "a", "x", false);
         ASSERT_TRUE(r.Sync());
       },
       {{"a", ""}, {"old", "1"}}},
      {"rename not synced",
       [](const ConfinedRoot& r, const std::string& dir) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
         // With no folder flush after it, the cut rolls the rename back: a keeps x and old keeps
         // 1.
         renameUnflushed(dir, "a", "old");
       },
       {{"a", "x"}, {"old", "1"}}},
      {"rename through the root, durable by itself",
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
         // No Sync follows, yet old holds x after the cut.
         ASSERT_TRUE(r.Rename("a", "old"));
       },
       {{"old", "x"}}},
      {"rename synced",
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Rename("a", "old"));
         ASSERT_TRUE(r.Sync());
       },
       {{"old", "x"}}},
      {"removal not synced", [](const ConfinedRoot& r, auto&) { ASSERT_TRUE(r.Remove("old")); }, {{"old", "1"}}},
      {"removal synced",
       [](const ConfinedRoot& r, auto&) {
         // Unlike the unflushed removal above, which the cut undoes, this one is followed by a
         // folder flush, so old is gone.
         ASSERT_TRUE(r.Remove("old"));
         ASSERT_TRUE(r.Sync());
       },
       {}},
      {"replace by path",
       [](const ConfinedRoot& r, const std::string& dir) {
         put(r, "a", "x", true);
         // No Sync follows the replace, yet old holds x after the cut.
         ASSERT_TRUE(ReplaceFileAtomically(dir + "/a", dir + "/old"));
       },
       {{"old", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    std::ofstream(dir.path() + "/old") << "1";
    auto root = ConfinedRoot::Open(dir.path());
    ASSERT_TRUE(root);
    // Each case gets a fresh folder holding old = 1 and a fresh model: watch, then start, the
    // action, stop, and restore, which leaves the folder as the cut would.
    testing::PowerCut cut;
    cut.watch(dir.path());
    cut.start();
    c.act(*root, dir.path());
    cut.stop();
    // The streamed front() runs only when the check fails, that is, when problems is not empty.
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
  struct FatCase {
    const char* name;
    Entries entries;
    std::function<void(const ConfinedRoot&, const std::string& dir)> act;
    Files after_cut;
  };
  // Writes a, flushes the folder first when asked, and only then flushes the file under its name.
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
         put(r, "a", "x", false);
         // a survives with size 0: its name was flushed, its size never was.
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
         ASSERT_TRUE(r.Rename("a", "old"));
         ASSERT_TRUE(r.Sync());
       },
       {{"old", "x"}}},
      {"rename, folder not synced",
       Entries::vfat,
       [](const ConfinedRoot& r, const std::string& dir) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
         // FAT also rolls an unflushed rename back.
         renameUnflushed(dir, "a", "old");
       },
       {{"a", "x"}, {"old", "1"}}},
      {"rename through the root, no flush after it",
       Entries::vfat,
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
         ASSERT_TRUE(r.Rename("a", "old"));
       },
       {{"old", "x"}}},
      {"entries apart: rename through the root",
       Entries::vfat_split,
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         ASSERT_TRUE(r.Sync());
         // With entries in separate sectors, the root's rename still leaves only old, holding x.
         ASSERT_TRUE(r.Rename("a", "old"));
       },
       {{"old", "x"}}},
      {"rename by path, then the folder synced",
       Entries::vfat,
       [](const ConfinedRoot& r, const std::string& dir) {
         put(r, "a", "x", true);
         // The replace by path never flushes the file under old, so old survives at size 0 though
         // its bytes were synced under a.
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
         put(r, "a", "x", true);
         ASSERT_TRUE(ReplaceFileAtomically(dir + "/a", dir + "/old"));
       },
       {{"old", ""}}},
      {"names reach the card early: rename through the root",
       Entries::vfat_early,
       [](const ConfinedRoot& r, auto&) {
         put(r, "a", "x", true);
         // Even with names written early, the root's rename with no Sync leaves old holding x.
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
    cut.watch(dir.path(), c.entries);
    cut.start();
    c.act(*root, dir.path());
    cut.stop();
    EXPECT_TRUE(cut.problems().empty()) << cut.problems().front();
    cut.restore();
    EXPECT_EQ(filesIn(dir.path()), c.after_cut);
  }
}

// Entries in sectors of their own: a file flushed under its new name before
// the folder is writes the new entry while the old one still stands, and
// both name one chain of clusters; removing either would free the other's.
TEST(PowerCut, FatEntriesApartShowTwoNamesOnOneChain) {
  TestDir dir;
  auto root = ConfinedRoot::Open(dir.path());
  ASSERT_TRUE(root);
  testing::PowerCut cut;
  cut.watch(dir.path(), testing::PowerCut::Entries::vfat_split);
  cut.start();
  put(*root, "a", "x", true);
  ASSERT_TRUE(root->Sync());
  // The rename stays unflushed in the folder; flushing the file opened as b then writes b's entry
  // while a's still stands.
  renameUnflushed(dir.path(), "a", "b");
  auto fd = root->OpenRead("b");
  ASSERT_OK(fd);
  ASSERT_TRUE(SyncFile(fd->get(), "b"));
  cut.stop();
  // Exactly one problem is reported, naming both entries.
  ASSERT_EQ(cut.problems().size(), 1u);
  EXPECT_EQ(cut.problems().front(), "two names on one chain of clusters: a, b");
}

// A card that acknowledges writes and keeps none: a read back from the
// device finds what was there before, zeros where nothing was.
TEST(PowerCut, ACardThatLosesWritesShowsItOnlyToAReadBack) {
  TestDir dir;
  std::ofstream(dir.path() + "/old", std::ios::binary) << "kept";
  auto root = ConfinedRoot::Open(dir.path());
  ASSERT_TRUE(root);
  testing::PowerCut cut;
  cut.watch(dir.path(), testing::PowerCut::Entries::vfat);
  cut.loseWrites();
  cut.start();
  put(*root, "new", "abc", true);
  auto cached = root->OpenRead("new");
  ASSERT_OK(cached);
  std::string got(3, ' ');
  auto n = ReadSome(cached->get(), std::span(reinterpret_cast<std::uint8_t*>(got.data()), got.size()), "new");
  ASSERT_OK(n);
  // A plain read still sees abc, so the loss stays hidden until a read back.
  EXPECT_EQ(got, "abc");
  // OpenReadBack goes to the device: new reads as three zero bytes, and old as what it held before
  // the watch.
  for (const auto& [name, want] : {std::pair{"new", std::string(3, '\0')}, std::pair{"old", std::string("kept")}}) {
    auto back = root->OpenReadBack(name);
    ASSERT_OK(back);
    auto chunk = back->next();
    ASSERT_OK(chunk);
    EXPECT_EQ(std::string(chunk->begin(), chunk->end()), want) << name;
  }
  cut.stop();
  EXPECT_TRUE(cut.problems().empty()) << cut.problems().front();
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
  // The third change, flushing the file, is refused because the cut came after two.
  EXPECT_FALSE(SyncFile(fd->get(), "a"));
  EXPECT_FALSE(root->Remove("a"));
  cut.stop();
  // cut() confirms the cut happened, and changes() counts only the two allowed.
  EXPECT_TRUE(cut.cut());
  EXPECT_EQ(cut.changes(), 2);
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/a"));  // refused before it was done
  cut.restore();
  // a's name was never flushed, so restoring to the cut leaves the folder empty.
  EXPECT_EQ(filesIn(dir.path()), Files{});
}

}  // namespace
}  // namespace qm
