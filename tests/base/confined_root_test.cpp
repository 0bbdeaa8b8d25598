// What the confined root promises on every system about durability.
#include "base/confined_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "base/file_watch.h"
#include "test_dir.h"

namespace qm {
namespace {

// Notes each change once it is done, and which file a flush reached.
class Recorder final : public FileWatcher {
 public:
  Recorder() { WatchFileChanges(this); }
  ~Recorder() override { WatchFileChanges(nullptr); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  Status Before(const FileChange&) override { return {}; }
  void After(const FileChange& c) override {
    kinds.push_back(c.kind);
    if (c.kind != FileChange::Kind::sync) return;
    auto info = StatFile(c.file, "synced");
    if (info) synced.push_back(*info);
  }

  std::vector<FileChange::Kind> kinds;
  std::vector<FileInfo> synced;
};

// On FAT a renamed file's entry gets its size and first cluster only when
// the file itself is written back: the rename must flush that very file,
// under its new name, or a cut after the folder's flush leaves it empty;
// and the folder before it, or its entries in two sectors could both name
// the file's clusters.
TEST(ConfinedRoot, RenameFlushesTheRenamedFileUnderItsNewName) {
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "over an existing file" : "to a new name");
    TestDir dir;
    std::ofstream(dir.path() + "/staged", std::ios::binary) << "image";
    if (replacing) std::ofstream(dir.path() + "/final", std::ios::binary) << "older";
    auto root = ConfinedRoot::Open(dir.path());
    ASSERT_TRUE(root) << root.error().text();
    std::optional<Recorder> recorder(std::in_place);
    ASSERT_TRUE(root->Rename("staged", "final"));
    const std::vector<FileChange::Kind> kinds = recorder->kinds;
    const std::vector<FileInfo> synced = recorder->synced;
    recorder.reset();

    // The folder first, then the file: the old name's removal is durable
    // before the new entry gets the file's clusters.
    ASSERT_EQ(kinds, (std::vector<FileChange::Kind>{FileChange::Kind::rename, FileChange::Kind::sync,
                                                    FileChange::Kind::sync}));
    ASSERT_EQ(synced.size(), 2u);
    auto final_file = root->Lstat("final");
    ASSERT_TRUE(final_file) << final_file.error().text();
    auto folder = root->StatSelf();
    ASSERT_TRUE(folder) << folder.error().text();
    EXPECT_TRUE(synced[0].sameFile(*folder));
    EXPECT_TRUE(synced[1].sameFile(*final_file));
    EXPECT_EQ(final_file->size, 5);
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// A read back from the device brings the file's bytes exactly, whatever its
// size against the sectors and chunks it is read in.
TEST(ConfinedRoot, ReadBackBringsEveryByteOfTheFile) {
  TestDir dir;
  auto root = ConfinedRoot::Open(dir.path());
  ASSERT_TRUE(root) << root.error().text();
  for (const std::size_t size : {0u, 1u, 511u, 512u, 513u, 4095u, 4097u, 1048576u, 1048577u, 3303344u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    const std::string name = "f" + std::to_string(size);
    {
      auto fd = root->CreateExclusive(name, 0600);
      ASSERT_TRUE(fd) << fd.error().text();
      ASSERT_TRUE(WriteAll(fd->get(), bytes, name));
      ASSERT_TRUE(SyncFile(fd->get(), name));
      ASSERT_TRUE(fd->close(name));
    }
    auto back = root->OpenReadBack(name);
    ASSERT_TRUE(back) << back.error().text();
    std::string got;
    for (;;) {
      auto chunk = back->next();
      ASSERT_TRUE(chunk) << chunk.error().text();
      if (chunk->empty()) break;
      got.append(chunk->begin(), chunk->end());
    }
    EXPECT_EQ(got.size(), size);
    EXPECT_TRUE(got == bytes);
  }
}

TEST(ConfinedRoot, ReadBackRefusesWhatIsNotAFile) {
  TestDir dir;
  auto root = ConfinedRoot::Open(dir.path());
  ASSERT_TRUE(root) << root.error().text();
  ASSERT_TRUE(root->Mkdir("sub", 0700));
  EXPECT_FALSE(root->OpenReadBack("sub"));
  auto missing = root->OpenReadBack("missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().notFound());
}

}  // namespace
}  // namespace qm
