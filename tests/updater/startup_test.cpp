#include "updater/startup.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "child_posix.h"
#include "core/photo.h"
#include "i18n/catalog.h"
#include "packed/packed_tree.h"
#include "platform/removable_storage.h"
#include "result_assert.h"
#include "simulator/camera.h"
#include "test_dir.h"
#include "updater/start_failure.h"

namespace qm::updater {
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
    ASSERT_OK(got);
    if (c.camera_root.empty()) {
      EXPECT_NE(dynamic_cast<platform::RemovableStorage*>(got->Storage.get()), nullptr);
      EXPECT_EQ(got->Journal, journal);
      continue;
    }
    auto* cam = dynamic_cast<simulator::Camera*>(got->Storage.get());
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Root(), c.camera_root);
    EXPECT_EQ(got->Journal, cam->Journal());
    auto photo = ReadPhoto(c.camera_root + "/DCIM/DEMO_0001.JPG");
    ASSERT_OK(photo);
    EXPECT_EQ(photo->Software, c.version.empty() ? "V1.1.3" : c.version);
  }
  auto bad = launchStorage(true, false, "", journal, {"V0.9"}, packed::Assets());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "version: unsupported demo version");
}

TEST_F(StartupTest, JournalFolderAndTheSingleInstanceLock) {
  Settings normal;
  auto first = SetUpStorageAndJournal(normal, packed::Assets());
  ASSERT_OK(first);
  ASSERT_OK(first->Lock);
  struct stat st {};
  ASSERT_EQ(::stat((dir_.path() + "/config/QuellmarkFirmwareUpdater").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(dir_.path() + "/config/QuellmarkFirmwareUpdater/session.lock"));

  // A second instance, in another process, is refused while the first holds the lock.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto second = SetUpStorageAndJournal(normal, packed::Assets());
    const bool refused = !second && second.error().text().starts_with("another updater may be running: ");
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Preview and inspection take no lock and may run beside it.
  for (auto s : {Settings{.preview = true}, Settings{.inspect = true}}) {
    auto beside = SetUpStorageAndJournal(s, packed::Assets());
    ASSERT_OK(beside);
    EXPECT_FALSE(beside->Lock.has_value());
  }
  // Demo runs lock beside the camera's journal, not in the configuration folder.
  auto demo = SetUpStorageAndJournal(Settings{.simulated = true}, packed::Assets());
  ASSERT_OK(demo);
  EXPECT_TRUE(fs::exists(dir_.path() + "/.quellmark-fw-debug-v3-state/session.lock"));
}

// Only the screenshot set asks the page for screens drawn as in use.
TEST(StartupOptions, TheScreenshotSetIsAShowcase) {
  EXPECT_TRUE(MakeOptions(Settings{.preview = true, .screenshot_dir = "/tmp/set"}, qm::updater::Setup{}).Showcase);
  EXPECT_FALSE(MakeOptions(Settings{.preview = true}, qm::updater::Setup{}).Showcase);
  EXPECT_TRUE(MakeOptions(Settings{.preview = true}, qm::updater::Setup{}).Readonly);
}

// A second copy of the updater shows a titled sentence in the user's
// language, chosen as the runtime check chooses its dialog's, not the lock's
// own text; any other start-up failure shows its error as it is.
TEST_F(StartupTest, ASecondCopyIsToldInTheUsersLanguage) {
  auto first = SetUpStorageAndJournal(Settings{}, packed::Assets());
  ASSERT_OK(first);
  const std::string held = TextFromChild([] {
    auto second = SetUpStorageAndJournal(Settings{}, packed::Assets());
    return second ? std::string() : second.error().text();
  });
  ASSERT_TRUE(held.starts_with(kHeldElsewhere)) << held;
  const Error lockError = Error::wrap(std::string(kHeldElsewhere), Error::plain(held.substr(kHeldElsewhere.size())));

  auto catalog = i18n::Load(packed::Assets());
  ASSERT_TRUE(catalog.has_value());
  struct Case {
    const char* locale;
    unsigned ui;
    std::string_view language;
  };
  for (const auto& c : {Case{"", 0x0409, i18n::kEnglish}, Case{"", 0x0804, i18n::kChinese},
                        Case{"", 0x0404, i18n::kChinese}, Case{"zh-Hans", 0x0409, i18n::kChinese},
                        Case{"en", 0x0804, i18n::kEnglish}, Case{"zh-CN", 0x0409, i18n::kEnglish}}) {
    const auto shown = StartFailureMessage(lockError, packed::Assets(), c.locale, c.ui);
    catalog->Locale = std::string(c.language);
    EXPECT_EQ(shown.title, catalog->Text("locked.title")) << c.locale << " " << c.ui;
    EXPECT_EQ(shown.text, catalog->Text("locked")) << c.locale << " " << c.ui;
    EXPECT_EQ(shown.text.find("another updater"), std::string::npos);
    const auto wait = WaitMessage(packed::Assets(), c.locale, c.ui);
    EXPECT_EQ(wait.title, catalog->Text("app.title")) << c.locale << " " << c.ui;
    EXPECT_EQ(wait.text, catalog->Text("locked.wait")) << c.locale << " " << c.ui;
  }

  const Error other = Error::wrap("cannot take the session lock: ", Error::plain("lock /x: Permission denied"));
  const auto plain = StartFailureMessage(other, packed::Assets(), "zh-Hans", 0x0804);
  EXPECT_EQ(plain.title, "Quellmark");
  EXPECT_EQ(plain.text, other.text());
}

// A second start waits for the updater finishing its step (its marker lies
// beside the lock) and says so while it waits; without the marker it is
// refused at once and says nothing of a wait.
TEST_F(StartupTest, ASecondStartWaitsForAnUpdaterFinishingItsStepAndSaysSo) {
  auto first = SetUpStorageAndJournal(Settings{}, packed::Assets());
  ASSERT_OK(first);
  const std::string config = dir_.path() + "/config/QuellmarkFirmwareUpdater";
  const std::string told = dir_.path() + "/told";
  auto tell = [told] {
    std::ofstream(told) << "waiting";
    return platform::Notice();
  };

  // Each child lets go of the copy of the first's lock it was born with, so
  // that only the first holds it, as another process would find it.
  const std::string refused = TextFromChild([&] {
    if (!first->Lock->Release()) return std::string("cannot let go of the inherited lock");
    auto second = SetUpStorageAndJournal(Settings{}, packed::Assets(), tell);
    return second ? std::string("started") : second.error().text();
  });
  EXPECT_TRUE(refused.starts_with(kHeldElsewhere)) << refused;
  EXPECT_FALSE(fs::exists(told));

  std::ofstream(config + "/" + std::string(kFinishingName)) << "";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!first->Lock->Release()) ::_exit(2);
    auto second = SetUpStorageAndJournal(Settings{}, packed::Assets(), tell);
    ::_exit(second && second->Lock ? 0 : 1);
  }
  for (int i = 0; i < 400 && !fs::exists(told); ++i) ::usleep(50'000);
  EXPECT_TRUE(fs::exists(told)) << "the second start did not say that it waits";
  ASSERT_OK(first->Lock->Release());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the second start did not take the lock once it was free";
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

  for (auto s : {Settings{.preview = true}, Settings{.inspect = true}}) {
    ASSERT_OK(SetUpStorageAndJournal(s, packed::Assets()));
    EXPECT_EQ(leftovers(config), all);
  }
  {
    auto normal = SetUpStorageAndJournal(Settings{}, packed::Assets());
    ASSERT_OK(normal);
    EXPECT_EQ(leftovers(config), std::vector<std::string>{"notes.tmp"});
    EXPECT_EQ(leftovers(demo_state), all);
  }
  auto demo = SetUpStorageAndJournal(Settings{.simulated = true}, packed::Assets());
  ASSERT_OK(demo);
  EXPECT_EQ(leftovers(demo_state), std::vector<std::string>{"notes.tmp"});
}

// A demo folder that another user made or opened up, and why it is refused.
struct ForeignFolder {
  const char* name;
  mode_t mode;
  uid_t owner;  // 0: this user
  std::string why;
};
const ForeignFolder kForeignFolders[] = {
    {"open to everyone", 0777, 0, "may be written by other users (mode 0777)"},
    {"open to everyone, sticky", 01777, 0, "may be written by other users (mode 1777)"},
    {"open to the group", 0770, 0, "may be written by other users (mode 0770)"},
    {"another user's", 0755, 65534, "belongs to another user (uid 65534)"},
};

// Gives `dir` the mode and owner of `c`; false when only root could.
bool makeForeign(const std::string& dir, const ForeignFolder& c) {
  EXPECT_EQ(::chmod(dir.c_str(), c.mode), 0);
  if (c.owner == 0) return true;
  if (::geteuid() != 0) {
    std::cout << "skipped \"" << c.name << "\": only root can give a folder away\n";
    return false;
  }
  EXPECT_EQ(::lchown(dir.c_str(), c.owner, c.owner), 0);
  return true;
}

// The demo's state folder has a fixed name in the shared temporary folder:
// one that another user made or opened up is refused before anything is
// made or locked in it.
TEST_F(StartupTest, TheDemoStateFolderMustBeTheUsersOwnAndClosedToOthers) {
  const std::string state = dir_.path() + "/.quellmark-fw-debug-v3-state";
  const std::string victim = dir_.path() + "/home/planted";
  fs::create_directories(dir_.path() + "/home");
  {
    const mode_t old_mask = ::umask(0);
    auto made = SetUpStorageAndJournal(Settings{.simulated = true}, packed::Assets());
    ::umask(old_mask);
    ASSERT_OK(made);
    struct stat st {};
    ASSERT_EQ(::stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
  for (const auto& c : kForeignFolders) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state);
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    // The lock file already there, linked to a file of the victim's.
    ASSERT_EQ(::symlink(victim.c_str(), (state + "/session.lock").c_str()), 0);
    if (!makeForeign(state, c)) continue;
    auto refused = SetUpStorageAndJournal(Settings{.simulated = true}, packed::Assets());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "the simulated camera's state folder " + state + " " + c.why);
    EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
    EXPECT_FALSE(fs::exists(state + "/session-incremental-v3.json"));
  }
  // Nor is a link in its place followed, even to a folder of the user's.
  fs::remove_all(state);
  fs::create_directories(dir_.path() + "/home/private");
  ASSERT_EQ(::symlink((dir_.path() + "/home/private").c_str(), state.c_str()), 0);
  EXPECT_FALSE(SetUpStorageAndJournal(Settings{.simulated = true}, packed::Assets()).has_value());
  EXPECT_TRUE(fs::is_empty(dir_.path() + "/home/private"));
}

// So has the demo's card folder: an empty one that another user made or
// opened up is refused, and nothing is written in it.
TEST_F(StartupTest, TheDemoCardFolderMustBeTheUsersOwnAndClosedToOthers) {
  const std::string card = dir_.path() + "/quellmark-fw-debug-v3";
  for (const auto& c : kForeignFolders) {
    SCOPED_TRACE(c.name);
    fs::remove_all(card);
    ASSERT_EQ(::mkdir(card.c_str(), 0700), 0);
    if (!makeForeign(card, c)) continue;
    auto refused = SetUpStorageAndJournal(Settings{.simulated = true}, packed::Assets());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(), "the simulated camera's card folder " + card + " " + c.why);
    EXPECT_TRUE(fs::is_empty(card));
  }
  fs::remove_all(card);
  EXPECT_OK(SetUpStorageAndJournal(Settings{.simulated = true}, packed::Assets()));  // made afresh, it is the user's
}

// Only a lock that another process holds says that another updater may be
// running; a lock file that cannot be opened says why.
TEST_F(StartupTest, ALockThatCannotBeTakenIsNamedForWhatStopsIt) {
  const std::string config = dir_.path() + "/config/QuellmarkFirmwareUpdater";
  const std::string lock = config + "/session.lock";
  fs::create_directories(config);
  auto error = [] {
    auto got = SetUpStorageAndJournal(Settings{}, packed::Assets());
    return got ? std::string("(started)") : got.error().text();
  };
  const std::string cannot = "cannot take the session lock: open " + lock + ": ";

  {  // held by another process
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      auto held = platform::Lock(lock);
      (void)!::write(fds[1], held ? "y" : "n", 1);
      while (true) ::pause();
    }
    ::close(fds[1]);
    char answer = 0;
    ASSERT_EQ(::read(fds[0], &answer, 1), 1);
    ::close(fds[0]);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(error(), "another updater may be running: lock " + lock + ": " + std::strerror(EWOULDBLOCK));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }

  fs::remove_all(lock);
  fs::create_directory(lock);
  EXPECT_EQ(error(), cannot + std::strerror(EISDIR));

  fs::remove_all(lock);
  ASSERT_EQ(::symlink((dir_.path() + "/elsewhere").c_str(), lock.c_str()), 0);
  EXPECT_EQ(error(), cannot + std::strerror(ELOOP));
  EXPECT_FALSE(fs::exists(dir_.path() + "/elsewhere"));

  // A configuration folder on a read-only file system, in a mount namespace
  // of a child of its own (root only).
  fs::remove_all(lock);
  const std::string said = TextFromChild([&] {
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount(config.c_str(), config.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        ::mount(nullptr, config.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
      return error();
    }
    return std::string("(no read-only mount here)");
  });
  if (said == "(no read-only mount here)") {
    std::cout << "skipped the read-only file system: " << said << "\n";
  } else {
    EXPECT_EQ(said, cannot + std::strerror(EROFS));
  }
}

TEST_F(StartupTest, UnknownConfigurationFolderIsAnError) {
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(SetUpStorageAndJournal(Settings{}, packed::Assets()).has_value());
}

}  // namespace
}  // namespace qm::updater
