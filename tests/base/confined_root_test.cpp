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
// under its new name, or a cut after the folder's flush leaves it empty.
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

    ASSERT_EQ(kinds, (std::vector<FileChange::Kind>{FileChange::Kind::rename, FileChange::Kind::sync}));
    ASSERT_EQ(synced.size(), 1u);
    auto final_file = root->Lstat("final");
    ASSERT_TRUE(final_file) << final_file.error().text();
    EXPECT_TRUE(synced[0].sameFile(*final_file));
    EXPECT_EQ(final_file->size, 5);
  }
}

}  // namespace
}  // namespace qm
