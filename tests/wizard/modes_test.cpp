// Display actions, the preview and inspection refusals, start-up outcomes,
// "close", "report" and concurrency.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/json_read.h"
#include "core/card.h"
#include "result_assert.h"
#include "wizard_fixture.h"

namespace qm::testing {
namespace {

using namespace std::chrono_literals;

// The fixture's wizard that cannot start ends the test with the reason,
// instead of handing a null wizard to a test that uses it at once.
TEST_F(WizardTest, AWizardThatCannotStartStopsTheTestWithItsError) {
  try {
    (void)demo("V0.0.0");
    ADD_FAILURE() << "the fixture went on without a wizard";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "simulated camera could not start: version: unsupported demo version");
  }
}

TEST_F(WizardTest, DisplayActionsWorkInEveryMode) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  for (const char* mode : {"normal", "inspect", "preview"}) {
    SCOPED_TRACE(mode);
    wizard::Options o;
    o.Inspect = std::string(mode) == "inspect";
    o.Readonly = std::string(mode) == "preview";
    auto w = folder(o);
    EXPECT_EQ(w->Snapshot().WindowTitle, "Quellmark Firmware Updater");
    View v = w->Act(act("locale", "zh-Hans"));
    EXPECT_EQ(v.Locale, "zh-Hans");
    EXPECT_EQ(v.Messages.at("next"), "下一步");
    EXPECT_EQ(v.WindowTitle, "Quellmark 固件更新工具");  // the window is named in the page's language
    v = w->Act(act("locale", "fr"));
    EXPECT_EQ(v.Locale, "zh-Hans");
    EXPECT_EQ(v.State, "welcome");
    v = w->Act(act("help"));
    EXPECT_EQ(v.State, "guide");
    v = w->Act(act("return"));
    EXPECT_EQ(v.State, "welcome");
    // Help asked again on the guide keeps the screen to return to.
    w->Act(act("help"));
    v = w->Act(act("help"));
    EXPECT_EQ(v.State, "guide");
    v = w->Act(act("return"));
    EXPECT_EQ(v.State, "welcome");
    v = w->Act(act("details"));
    EXPECT_EQ(v.State, "welcome");
    v = w->Act(act("return"));  // only from the guide
    EXPECT_EQ(v.State, "error");
    const char* want = o.Readonly  ? "state: read-only preview"
                       : o.Inspect ? "state: inspection only; no files written"
                                   : "state: action unavailable at current stage";
    EXPECT_EQ(v.Detail, want);
    // Help on the error screen returns to it with the fault still shown.
    w->Act(act("help"));
    v = w->Act(act("return"));
    EXPECT_EQ(v.State, "error");
    EXPECT_EQ(v.Detail, want);
  }
}

// Retry leads back to the screen the user worked on, also after errors raised
// on the guide; Retry and Return never lead to each other.
TEST_F(WizardTest, ErrorAndGuideNeverBounce) {
  auto w = folder();
  ASSERT_EQ(w->Act(act("begin")).State, "start");
  // [action, screen after it]
  const std::pair<const char*, const char*> steps[] = {
      {"eject", "error"},   // refused on "start"
      {"help", "guide"},    // opened from the error
      {"eject", "error"},   // refused on the guide
      {"help", "guide"},    //
      {"return", "error"},  // back to the error, not to the guide
      {"retry", "start"},   // back to where the first error came from
      {"help", "guide"},    // opened from "start"
      {"eject", "error"},   // refused on the guide
      {"retry", "start"},   // the guide's origin, not the guide
  };
  for (const auto& [action, screen] : steps) {
    SCOPED_TRACE(action);
    View v = w->Act(act(action));
    ASSERT_EQ(v.State, screen) << v.Detail;
  }
}

// The screenshot set draws the preview as in use; only a preview can be one.
TEST_F(WizardTest, ShowcaseIsAPreviewDrawnAsInUse) {
  for (const bool readonly : {true, false}) {
    wizard::Options o;
    o.Readonly = readonly;
    o.Showcase = true;
    auto w = folder(o);
    EXPECT_EQ(w->Snapshot().Showcase, readonly);
  }
  wizard::Options preview;
  preview.Readonly = true;
  EXPECT_FALSE(folder(preview)->Snapshot().Showcase);
}

TEST_F(WizardTest, PreviewFixtures) {
  wizard::Options o;
  o.Readonly = true;
  auto w = folder(o);
  View v = w->Act(act("preview", "misfire"));
  EXPECT_EQ(v.State, "review");
  EXPECT_EQ(v.Pass, 4);
  EXPECT_EQ(v.StageVersion, "V1.2.1D");
  EXPECT_TRUE(v.Checked);
  EXPECT_EQ(v.Target.ID, "sample");
  ASSERT_EQ(v.Targets.size(), 1u);
  // No English word inside the screens of another language.
  for (const std::string& shown : {v.Target.Path, v.Target.Device, v.Photo.Path}) {
    EXPECT_EQ(shown.find("sample"), std::string::npos) << shown;
  }
  v = w->Act(act("preview", "complete"));
  EXPECT_EQ(v.State, "complete");
  EXPECT_TRUE(v.IsLatest);
  EXPECT_EQ(v.Progress, (UpdateProgress{5, 5, 5, "V1.2.4"}));
  v = w->Act(act("preview", "error"));
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Error, "space");
  EXPECT_EQ(v.Detail, "space: sample free-space error");
  v = w->Act(act("preview", "welcome"));
  EXPECT_EQ(v.Error, "");
  v = w->Act(act("preview", "Welcome"));
  EXPECT_EQ(v.Error, "unknown");
  EXPECT_EQ(v.Detail, "unknown preview state");
  v = w->Act(act("preview-platform", "darwin"));
  EXPECT_EQ(v.WindowPlatform, "darwin");
  v = w->Act(act("preview-platform", "android"));
  EXPECT_EQ(v.Detail, "state: read-only preview");
  v = w->Act(act("back"));
  EXPECT_EQ(v.Detail, "state: read-only preview");
  for (const auto& name : Service::PreviewNames()) {
    v = w->Act(act("preview", name));
    EXPECT_NE(v.Error, "unknown") << name;
  }
  EXPECT_EQ(Service::PreviewNames().size(), 18u);
  EXPECT_FALSE(std::filesystem::exists(journal_path()));

  auto normal = folder();
  EXPECT_EQ(normal->Act(act("preview", "welcome")).Detail, "state: action unavailable at current stage");
  EXPECT_EQ(normal->Act(act("preview-platform", "linux")).Detail, "state: action unavailable at current stage");
}

TEST_F(WizardTest, InspectionSelectsAndChecksWithoutWriting) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  wizard::Options o;
  o.Inspect = true;
  auto w = folder(o);
  w->Act(act("begin"));
  w->Act(startConfirmed());
  View v = w->Act(select(0));
  EXPECT_EQ(v.State, "review") << v.Detail;
  EXPECT_TRUE(v.Checked);
  v = w->Act(act("fresh", "", true));
  EXPECT_TRUE(v.Fresh);
  v = w->Act(act("prepare"));
  EXPECT_EQ(v.Detail, "state: inspection only; no files written");
  EXPECT_FALSE(std::filesystem::exists(journal_path()));
  EXPECT_EQ(listMount(card_path())->size(), 1u);
}

TEST_F(WizardTest, StartUpWithAJournal) {
  // Missing journal: welcome. Broken journal: the error screen, retry to resume.
  auto fresh = folder();
  EXPECT_EQ(fresh->Snapshot().State, "welcome");
  std::filesystem::create_directories(std::filesystem::path(journal_path()).parent_path());
  std::ofstream(journal_path()) << "{broken";
  auto broken = folder();
  View v = broken->Snapshot();
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Error, "session");
  EXPECT_TRUE(v.Detail.starts_with("session: ")) << v.Detail;
  EXPECT_EQ(broken->Act(act("retry")).State, "resume");

  // A demo journal opened with real storage is refused; inspection never reads it.
  Session demo_session = Session::Blank();
  demo_session.Simulated = true;
  ASSERT_TRUE(SaveSession(journal_path(), demo_session));
  wizard::Options o;
  o.Storage = std::make_shared<FolderCard>(card_path());
  o.Journal = journal_path();
  auto refused = Service::New(o);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "session: session storage mode mismatch");
  o.Inspect = true;
  EXPECT_OK(Service::New(o));
}

TEST_F(WizardTest, BlankViewShape) {
  auto w = folder();
  const View v = w->Snapshot();
  EXPECT_EQ(v.StageVersion, "V1.1.6A");
  EXPECT_EQ(v.Total, 5);  // no eligible photo yet
  EXPECT_TRUE(v.CanReset);
  EXPECT_EQ(v.WindowPlatform, "windows");
  const std::string json = wizard::EncodeView(v);
  EXPECT_NE(json.find("\"Targets\":[]"), std::string::npos);
  auto parsed = ParseJson(json);
  ASSERT_OK(parsed);
  std::vector<std::string> keys;
  for (const auto& m : parsed->members) keys.push_back(m.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"Progress",
                                            "State",
                                            "Locale",
                                            "AppVersion",
                                            "BuildDate",
                                            "WindowTitle",
                                            "StageVersion",
                                            "WindowPlatform",
                                            "Pass",
                                            "Completed",
                                            "DisplayPass",
                                            "Total",
                                            "Recovery",
                                            "FirstWrite",
                                            "Demo",
                                            "Readonly",
                                            "Showcase",
                                            "Inspect",
                                            "Checked",
                                            "Fresh",
                                            "CanReset",
                                            "IsLatest",
                                            "Targets",
                                            "Photo",
                                            "Target",
                                            "Mismatch",
                                            "Expected",
                                            "Observed",
                                            "Ejected",
                                            "ManualEject",
                                            "Error",
                                            "Detail",
                                            "Cause",
                                            "CanRepair",
                                            "Notice",
                                            "Messages",
                                            "ResumeState",
                                            "Resumed",
                                            "NewestPhoto",
                                            "StartConfirmed",
                                            "NeedsPhoto",
                                            "NoPhotoAfterRestart",
                                            "SupportURL",
                                            "RepeatsRelease",
                                            "Unconfirmed",
                                            "Accepted",
                                            "CanRecover",
                                            "CanLeaveRecovery",
                                            "FailedAction",
                                            "RetryState",
                                            "CardsBack",
                                            "BoundTarget"}));

  auto r = wizard::DecodeRequest(R"({"action":"select","INDEX":2,"Confirm":true,"extra":1})");
  ASSERT_OK(r);
  EXPECT_EQ(r->Action, "select");
  EXPECT_EQ(r->Index, 2);
  EXPECT_TRUE(r->Confirm);
  EXPECT_FALSE(r->Battery);
  EXPECT_FALSE(wizard::DecodeRequest(R"({"Index":"2"})").has_value());
  EXPECT_FALSE(wizard::DecodeRequest("[]").has_value());
  EXPECT_FALSE(wizard::DecodeRequest("{").has_value());
}

TEST_F(WizardTest, CloseAndReport) {
  std::atomic<int> quits{0};
  wizard::Options o;
  o.Quit = [&] { ++quits; };
  auto w = folder(o);
  w->Act(act("begin"));
  View v = w->Act(act("close"));
  EXPECT_EQ(v.State, "start");
  for (int i = 0; i < 200 && quits == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(w->IsBusy());

  v = w->Act(act("report"));
  EXPECT_EQ(v.Detail, "access: report dialog unavailable");

  int calls = 0;
  wizard::Options with_dialog;
  with_dialog.SaveReport = [&](const std::string&, const wizard::SaveDialogText&) -> Result<wizard::SaveOutcome> {
    ++calls;
    if (calls == 1) return wizard::SaveOutcome::cancelled;
    return fail(Error::plain("disk full"));
  };
  auto d = folder(with_dialog);
  v = d->Act(act("report"));
  EXPECT_EQ(v.State, "welcome");
  EXPECT_EQ(v.Notice, "");
  EXPECT_EQ(v.Error, "");
  v = d->Act(act("report"));
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Detail, "access: disk full");
  // A report that fails on the error screen keeps the way back.
  v = d->Act(act("report"));
  EXPECT_EQ(d->Act(act("retry")).State, "welcome");
}

// The host ends after "close" alone: hosts ask the action table, not the name.
TEST(WizardActions, OnlyCloseQuitsTheHost) {
  EXPECT_TRUE(wizard::Service::QuitsHost("close"));
  for (const char* other : {"help", "report", "prepare", "Close", "close ", ""}) {
    EXPECT_FALSE(wizard::Service::QuitsHost(other)) << other;
  }
}

TEST_F(WizardTest, CancelScanStopsARunningScan) {
  // A scan that runs until its context ends, so the cancel always finds it
  // running (the walk's own cancellation is a photo scan test).
  std::atomic<bool> scanning{false};
  wizard::Options o;
  o.Scan = [&](const Context& ctx, const std::string&) {
    scanning = true;
    while (!ctx.done()) (void)ctx.sleepFor(std::chrono::hours(1));
    return ScanResult{{}, ctx.err()};
  };
  auto w = folder(o);
  w->Act(act("begin"));
  w->Act(startConfirmed());
  EXPECT_FALSE(scanning);
  std::thread canceller([&] {
    while (!scanning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w->CancelScan();
  });
  View v = w->Act(select(0));
  canceller.join();
  // A stopped scan decides nothing: back on the card list, told why.
  EXPECT_EQ(v.State, "select") << v.Detail;
  EXPECT_EQ(v.Notice, "photo.stopped");
  EXPECT_EQ(v.Error, "");
}

TEST_F(WizardTest, ActionsRunOneAtATimeAndIsBusyAnswersMeanwhile) {
  // A storage whose listing blocks until released.
  struct Slow : Storage {
    std::atomic<bool> entered{false}, release{false};
    std::atomic<int> concurrent{0}, most{0};
    Status Eject(const Context&, const Target&) override { return {}; }
    Result<Target> Inspect(const Context&, const std::string&) override { return failFault(FaultCode::target, "none"); }
    Result<std::vector<Target>> List(const Context&) override {
      int now = ++concurrent;
      most = std::max(most.load(), now);
      entered = true;
      while (!release) std::this_thread::sleep_for(1ms);
      --concurrent;
      return std::vector<Target>{};
    }
  };
  auto slow = std::make_shared<Slow>();
  wizard::Options o;
  o.Storage = slow;
  o.Journal = journal_path();
  auto w = make(o);
  w->Act(act("begin"));
  std::thread first([&] { w->Act(startConfirmed()); });
  while (!slow->entered) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(w->IsBusy());
  std::thread second([&] { w->Act(act("connect")); });
  std::this_thread::sleep_for(50ms);
  slow->release = true;
  first.join();
  second.join();
  EXPECT_EQ(slow->most, 1);
  EXPECT_FALSE(w->IsBusy());
  EXPECT_EQ(w->Snapshot().State, "select");
}

}  // namespace
}  // namespace qm::testing
