#include "updater/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/photo.h"
#include "packed/packed_tree.h"
#include "platform/storage.h"
#include "simulator/camera.h"
#include "test_dir.h"

namespace qm::startup {
namespace {

namespace fs = std::filesystem;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), 1);
  }
  TestDir dir_;
};

TEST_F(StartupTest, StorageForEveryMode) {
  const std::string journal = dir_.path() + "/config/QuellmarkFirmwareUpdater/session-incremental-v3.json";
  struct Case {
    const char* name;
    bool simulated, preview;
    std::string debug, version;
    std::string camera_root;  // empty: real storage with the given journal
  };
  const Case cases[] = {
      {"normal", false, false, "", "", ""},
      {"preview wins over demo", true, true, "", "", ""},
      {"demo", true, false, "", "", dir_.path() + "/quellmark-fw-debug-v3"},
      {"demo version", true, false, "", "V1.2.0", dir_.path() + "/quellmark-fw-debug-v3-V1.2.0"},
      {"debug camera alone", false, false, dir_.path() + "/mine", "", dir_.path() + "/mine"},
      {"debug camera with a version", true, false, dir_.path() + "/own", "V1.2.1D", dir_.path() + "/own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = launchStorage(c.simulated, c.preview, c.debug, journal, {c.version}, packed::Assets());
    ASSERT_TRUE(got.has_value()) << got.error().text();
    if (c.camera_root.empty()) {
      EXPECT_NE(dynamic_cast<platform::RemovableStorage*>(got->storage.get()), nullptr);
      EXPECT_EQ(got->journal, journal);
      continue;
    }
    auto* cam = dynamic_cast<simulator::Camera*>(got->storage.get());
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Root(), c.camera_root);
    EXPECT_EQ(got->journal, cam->Journal());
    auto photo = ReadPhoto(c.camera_root + "/DCIM/DEMO_0001.JPG");
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->Software, c.version.empty() ? "V1.1.3" : c.version);
  }
  auto bad = launchStorage(true, false, "", journal, {"V0.9"}, packed::Assets());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "version: unsupported demo version");
}

TEST_F(StartupTest, JournalFolderAndTheSingleInstanceLock) {
  cli::Settings normal;
  auto first = Prepare(normal, packed::Assets());
  ASSERT_TRUE(first.has_value()) << first.error().text();
  ASSERT_TRUE(first->lock.has_value());
  struct stat st {};
  ASSERT_EQ(::stat((dir_.path() + "/config/QuellmarkFirmwareUpdater").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(dir_.path() + "/config/QuellmarkFirmwareUpdater/session.lock"));

  // A second instance, in another process, is refused while the first holds the lock.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto second = Prepare(normal, packed::Assets());
    const bool refused = !second && second.error().text().starts_with("another updater may be running: ");
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Preview and inspection take no lock and may run beside it.
  for (auto s : {cli::Settings{.preview = true}, cli::Settings{.inspect = true}}) {
    auto beside = Prepare(s, packed::Assets());
    ASSERT_TRUE(beside.has_value()) << beside.error().text();
    EXPECT_FALSE(beside->lock.has_value());
  }
  // Demo runs lock beside the camera's journal, not in the configuration folder.
  auto demo = Prepare(cli::Settings{.simulated = true}, packed::Assets());
  ASSERT_TRUE(demo.has_value()) << demo.error().text();
  EXPECT_TRUE(fs::exists(dir_.path() + "/.quellmark-fw-debug-v3-state/session.lock"));
}

// Temporary files of killed saves are removed once the lock is held, and
// only then: a run without the lock may run beside one that is saving.
TEST_F(StartupTest, StaleTemporaryFilesAreRemovedUnderTheLock) {
  const std::string config = dir_.path() + "/config/QuellmarkFirmwareUpdater";
  const std::string demo_state = dir_.path() + "/.quellmark-fw-debug-v3-state";
  fs::create_directories(config);
  fs::create_directories(demo_state);
  auto plant = [](const std::string& folder) {
    for (const char* name : {"session-4821.tmp", "session-7.tmp", "notes.tmp"})
      std::ofstream(folder + "/" + name) << "{";
  };
  auto leftovers = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> all{"notes.tmp", "session-4821.tmp", "session-7.tmp"};
  plant(config);
  plant(demo_state);

  for (auto s : {cli::Settings{.preview = true}, cli::Settings{.inspect = true}}) {
    ASSERT_TRUE(Prepare(s, packed::Assets()).has_value());
    EXPECT_EQ(leftovers(config), all);
  }
  {
    auto normal = Prepare(cli::Settings{}, packed::Assets());
    ASSERT_TRUE(normal.has_value()) << normal.error().text();
    EXPECT_EQ(leftovers(config), std::vector<std::string>{"notes.tmp"});
    EXPECT_EQ(leftovers(demo_state), all);
  }
  auto demo = Prepare(cli::Settings{.simulated = true}, packed::Assets());
  ASSERT_TRUE(demo.has_value()) << demo.error().text();
  EXPECT_EQ(leftovers(demo_state), std::vector<std::string>{"notes.tmp"});
}

TEST_F(StartupTest, UnknownConfigurationFolderIsAnError) {
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(Prepare(cli::Settings{}, packed::Assets()).has_value());
}

}  // namespace
}  // namespace qm::startup
