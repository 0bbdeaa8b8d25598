// The engine on Windows: the journal's save and replace, and the
// preparation of a pass on the simulated camera's card through the Windows
// root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/card.h"
#include "core/engine.h"
#include "core/photo.h"
#include "core/session.h"
#include "helper_process.h"
#include "packed/packed_tree.h"
#include "reparse.h"
#include "result_assert.h"
#include "simulator/camera.h"
#include "win_fixture.h"

namespace qm {
namespace {

using platform::EnvOverride;
using platform::ReadFile;
using platform::WinTestDir;
using platform::WriteFile;

std::vector<std::string> sortedNames(const std::string& folder) {
  auto names = ListDir(folder);
  if (!names) return {};
  std::sort(names->begin(), names->end());
  return *names;
}

TEST(WindowsJournal, SaveReplacesAnExistingJournalAndLeavesNoTemporary) {
  WinTestDir dir;
  const std::string path = dir / "config\\quellmark\\session-incremental-v3.json";
  Session first = Session::Blank();
  ASSERT_OK(SaveSession(path, first));
  Session second = first;
  second.State = "select";
  second.Record("preparing", "pass 1");
  ASSERT_OK(SaveSession(path, second));

  EXPECT_EQ(ReadFile(path), EncodeSession(second));
  EXPECT_EQ(sortedNames(dir / "config\\quellmark"), std::vector<std::string>{"session-incremental-v3.json"});
  auto back = LoadSession(path);
  ASSERT_OK(back);
  EXPECT_EQ(*back, second);
}

TEST(WindowsJournal, ReplaceFailsOverAJournalInUseAndKeepsIt) {
  WinTestDir dir;
  const std::string path = dir / "session-incremental-v3.json";
  ASSERT_OK(SaveSession(path, Session::Blank()));
  const std::string before = ReadFile(path);
  {
    // Open without sharing deletion for longer than the save waits: the
    // system cannot replace the file.
    win::UniqueHandle held(::CreateFileW(win::WidenLossy(path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    Session changed = Session::Blank();
    changed.State = "select";
    auto saved = SaveSession(path, changed);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().text().starts_with("rename ")) << saved.error().text();
    // Both paths in the message are written as Windows writes them.
    EXPECT_EQ(saved.error().text().find('/'), std::string::npos) << saved.error().text();
  }
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(sortedNames(dir.path()), std::vector<std::string>{"session-incremental-v3.json"});
}

// An antivirus or a backup tool that reads the journal for a moment, in a
// process of its own, without sharing its deletion: the save waits for it
// and then replaces the journal.
TEST(WindowsJournal, ReplaceWaitsForAProgramThatHoldsTheJournalForAMoment) {
  WinTestDir dir;
  const std::string path = dir / "session-incremental-v3.json";
  ASSERT_OK(SaveSession(path, Session::Blank()));
  platform::HelperProcess holder("file_holder.exe", {path, "200"});
  ASSERT_EQ(holder.said().substr(0, 4), "held") << holder.said();
  Session changed = Session::Blank();
  changed.State = "select";
  ASSERT_OK(SaveSession(path, changed));
  EXPECT_EQ(ReadFile(path), EncodeSession(changed));
  EXPECT_EQ(sortedNames(dir.path()), std::vector<std::string>{"session-incremental-v3.json"});
}

// A reparse point at the journal's name is refused by loading and saving,
// never followed to what it leads to, and stays as it was.
TEST(WindowsJournal, LinkAtTheJournalPathIsRefused) {
  WinTestDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(win::WidenLossy(dir / "elsewhere"))));
  const std::string path = dir / "session-incremental-v3.json";
  platform::FolderLink link(path, dir / "elsewhere");
  if (link.how().empty()) GTEST_SKIP() << "this system makes no link here";
  SCOPED_TRACE(link.how());

  auto loaded = LoadSession(path);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text(), "open " + path + ": is a link, not a file");
  auto saved = SaveSession(path, Session::Blank());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text(), "session: journal " + path + " is a link, not a file");
  EXPECT_TRUE(platform::IsReparsePoint(path));
  EXPECT_TRUE(sortedNames(dir / "elsewhere").empty());
}

// A simulated camera in a temporary folder of its own, and an engine whose
// journal is the camera's.
class WindowsEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set(L"TMP", tmp_.path());
    auto pkg = LoadPackage(packed::Assets());
    ASSERT_OK(pkg);
    auto cam = simulator::Camera::New(tmp_ / "card", *pkg);
    ASSERT_OK(cam);
    camera_ = std::move(*cam);
    engine_.Package = *pkg;
    engine_.Storage = camera_.get();
    engine_.WriteJournal = [this](const Session& s) {
      ++saves_;
      return SaveSession(camera_->Journal(), s);
    };
    auto targets = camera_->List(Context::Background());
    ASSERT_TRUE(targets.has_value() && targets->size() == 1);
    card_ = targets->front();
    auto photo = ReadPhoto(camera_->Root() + "\\DCIM\\DEMO_0001.JPG");
    ASSERT_OK(photo);
    session_ = Session::Blank();
    session_.Simulated = true;
    session_.TargetID = card_.ID;
    session_.Photo = *photo;
    session_.State = "review";
  }
  std::string on_card(const std::string& name) const { return camera_->Root() + "\\" + name; }

  WinTestDir tmp_;
  EnvOverride env_;
  std::unique_ptr<simulator::Camera> camera_;
  Engine engine_;
  Target card_;
  Session session_;
  int saves_ = 0;
};

TEST_F(WindowsEngine, PassOneIsPreparedAndVerifiedThroughTheWindowsRoot) {
  // The card's path as the camera gives it: the temporary folder's, resolved.
  EXPECT_EQ(card_.Path, tmp_ / "card");
  auto st = engine_.Prepare(Context::Background(), card_, session_);
  ASSERT_OK(st);
  EXPECT_EQ(session_.State, "prepared");
  EXPECT_EQ(saves_, 2 + 3 * 2);
  const auto& pkg = engine_.Package;
  EXPECT_EQ(ReadFile(on_card("FW_K7Q2.bin")), pkg.Payloads[0].Data.text());
  EXPECT_EQ(ReadFile(on_card("BT40713C.bin")), pkg.Payloads[1].Data.text());
  EXPECT_EQ(sortedNames(camera_->Root()),
            (std::vector<std::string>{".quellmark-simulated-camera", "BT40713C.bin", "DCIM", "FW_K7Q2.bin"}));
  EXPECT_TRUE(session_.Pending->empty());
  EXPECT_EQ(*session_.Owned,
            (FileDigests{{"BT40713C.bin", pkg.Payloads[1].SHA256}, {"FW_K7Q2.bin", pkg.Payloads[0].SHA256}}));
  auto saved = LoadSession(camera_->Journal());
  ASSERT_OK(saved);
  EXPECT_EQ(*saved, session_);

  auto verified = engine_.VerifyPrepared(Context::Background(), card_, session_);
  EXPECT_OK(verified);
  // The camera's restart checks the same files.
  ASSERT_OK(camera_->Eject(Context::Background(), card_));
  EXPECT_OK(camera_->SimulateInstall(1));
  ASSERT_OK(camera_->Connect());

  WriteFile(on_card("EXTRA.BIN"), "x");
  EXPECT_EQ(engine_.VerifyPrepared(Context::Background(), card_, session_).error().text(), "conflict: EXTRA.BIN");
  std::filesystem::remove(on_card("EXTRA.BIN"));
  WriteFile(on_card("FW_K7Q2.bin"), "changed");
  EXPECT_EQ(engine_.VerifyPrepared(Context::Background(), card_, session_).error().text(), "verify: FW_K7Q2.bin");
}

TEST_F(WindowsEngine, AFirmwareNameThatIsAReparsePointIsAConflict) {
  std::filesystem::create_directories(tmp_ / "elsewhere");
  platform::FolderLink link(on_card("FW_K7Q2.bin"), tmp_ / "elsewhere");
  if (link.how().empty()) GTEST_SKIP() << "this system makes no reparse point for an unprivileged test";
  SCOPED_TRACE(link.how());
  auto st = engine_.Prepare(Context::Background(), card_, session_);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "conflict: FW_K7Q2.bin");
  EXPECT_EQ(saves_, 0) << "refused by the preflight, before the journal is touched";
  EXPECT_TRUE(std::filesystem::is_empty(tmp_ / "elsewhere"));
}

}  // namespace
}  // namespace qm
