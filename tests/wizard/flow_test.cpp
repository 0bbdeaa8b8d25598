// Whole updates through requests alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/passes.h"
#include "result_assert.h"
#include "wizard_fixture.h"

namespace qm::testing {
namespace {

std::vector<std::string> kinds(const Session& s) {
  std::vector<std::string> out;
  if (s.Events) {
    for (const auto& e : *s.Events) out.push_back(e.Kind);
  }
  return out;
}

// Drives one pass in demo mode from "review" to the next "review" (or the end).
void demoPass(Service& w, int pass) {
  SCOPED_TRACE("pass " + std::to_string(pass));
  View v = w.Act(act("prepare"));
  ASSERT_EQ(v.State, "camera") << v.Detail;
  EXPECT_EQ(v.Ejected, "ejected-simulated");
  // Only the first V1.1.6A pass is followed straight away by the second.
  EXPECT_EQ(v.NoPhotoAfterRestart, pass == 1);
  v = w.Act(act("camera", "", true));
  ASSERT_EQ(v.State, pass == 2 ? "shutter" : "reconnect") << v.Detail;
  if (pass == 2) {
    v = w.Act(act("shutter", "", true));
    ASSERT_EQ(v.State, "reconnect") << v.Detail;
  }
  EXPECT_EQ(v.NeedsPhoto, pass >= 2);
  v = w.Act(act("connect"));
  ASSERT_EQ(v.Targets.size(), 1u) << v.Detail;
  v = w.Act(select(0));
  ASSERT_EQ(v.State, pass == 5 ? "complete" : "review") << v.Error << " " << v.Detail;
  if (pass < 5) {
    EXPECT_TRUE(v.Checked);
    // Only the second V1.1.6A pass installs what the pass before it did.
    EXPECT_EQ(v.RepeatsRelease, pass + 1 == 2);
  }
}

TEST_F(WizardTest, WholeDemoUpdateFromTheFirstRelease) {
  auto w = demo();
  View v = w->Snapshot();
  EXPECT_EQ(v.State, "welcome");
  EXPECT_TRUE(v.Demo);
  EXPECT_TRUE(v.Targets.empty());
  v = w->Act(act("begin"));
  EXPECT_EQ(v.State, "start");
  v = w->Act(startConfirmed());
  EXPECT_EQ(v.State, "select");
  EXPECT_TRUE(v.Targets.empty());  // the demo camera is connected by hand
  v = w->Act(act("connect"));
  ASSERT_EQ(v.Targets.size(), 1u);
  v = w->Act(select(0));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Photo.Software, "V1.1.3");
  EXPECT_EQ(v.Pass, 1);
  EXPECT_EQ(v.Progress, (UpdateProgress{1, 0, 5, "V1.1.6A"}));
  EXPECT_TRUE(v.Checked);
  EXPECT_FALSE(v.Fresh);
  v = w->Act(act("prepare"));  // the photo is not yet confirmed as fresh
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Detail, "state: action unavailable at current stage");
  v = w->Act(act("retry"));
  ASSERT_EQ(v.State, "review");
  EXPECT_TRUE(v.Checked);  // retry to "review" runs the preflight again
  v = w->Act(act("fresh", "", true));
  EXPECT_TRUE(v.Fresh);
  for (int pass = kFirstPass; pass <= kLastPass; ++pass) demoPass(*w, pass);
  v = w->Snapshot();
  EXPECT_EQ(v.State, "complete");
  EXPECT_TRUE(v.IsLatest);
  EXPECT_EQ(v.Observed, "V1.2.4");
  EXPECT_EQ(v.Progress, (UpdateProgress{5, 5, 5, "V1.2.4"}));
  EXPECT_TRUE(v.CanReset);

  auto journal = LoadSession(camera_->Journal());
  ASSERT_OK(journal);
  EXPECT_EQ(journal->State, "complete");
  EXPECT_EQ(journal->Events->back().Detail, "camera reports V1.2.4");
  const std::vector<std::string> pass1 = {"photo-confirmed", "preparing", "verified", "ejected-simulated",
                                          "camera-confirmed"};
  const auto all = kinds(*journal);
  ASSERT_GE(all.size(), pass1.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5), pass1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "verified"), 5);
  EXPECT_EQ(std::count(all.begin(), all.end(), "shutter-confirmed"), 1);
  EXPECT_EQ(all.back(), "complete");

  // Each photo that confirmed a pass is recorded with the pass and what it
  // reported; the first pass needs no photo, the last is "complete".
  std::vector<std::pair<int, std::string>> confirmed;
  for (const auto& e : *journal->Events) {
    if (e.Kind == "release-confirmed" || e.Kind == "complete") confirmed.emplace_back(e.Pass, e.Release);
  }
  EXPECT_EQ(confirmed,
            (std::vector<std::pair<int, std::string>>{{2, "V1.1.6A"}, {3, "V1.2.0"}, {4, "V1.2.1D"}, {5, "V1.2.4"}}));

  v = w->Act(act("report"));
  EXPECT_EQ(v.Notice, "report.saved");
  EXPECT_EQ(prompt_, "Save update report");
  EXPECT_EQ(report_.find(camera_->Root()), std::string::npos);
  // Support sees the pass of every event and the files of every pass.
  const auto report = nlohmann::json::parse(report_, nullptr, false);
  ASSERT_TRUE(report.is_object());
  std::vector<int> verified;
  for (const auto& e : report["Events"]) {
    EXPECT_GE(e["Pass"].get<int>(), 1) << e.dump();
    if (e["Kind"] == "verified") verified.push_back(e["Pass"].get<int>());
  }
  EXPECT_EQ(verified, (std::vector<int>{1, 2, 3, 4, 5}));
  std::vector<std::pair<int, std::string>> owned;
  for (const auto& f : report["Owned"]) owned.emplace_back(f["Pass"].get<int>(), f["Name"].get<std::string>());
  EXPECT_EQ(owned, (std::vector<std::pair<int, std::string>>{{1, "BT40713C.bin"},
                                                             {1, "FW_K7Q2.bin"},
                                                             {2, "BT40713C.bin"},
                                                             {2, "FW_K7Q2.bin"},
                                                             {3, "FW_K7Q2.bin"},
                                                             {4, "FW_K7Q2.bin"},
                                                             {5, "FW_K7Q2.bin"}}));
}

// The save dialog is worded in the language the page shows, whatever the
// process locale; the build's support address travels in every view.
TEST_F(WizardTest, ReportDialogInThePageLanguage) {
  struct Case {
    const char* locale;
    const char* prompt;
    const char* accept;
    const char* cancel;
  };
  const Case cases[] = {
      {"zh-Hans", "保存更新报告", "保存", "取消"},
      {"en", "Save update report", "Save", "Cancel"},
  };
  auto w = demo();
  EXPECT_EQ(w->Snapshot().SupportURL, QM_SUPPORT_URL);
  EXPECT_NE(std::string(QM_SUPPORT_URL), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    dialog_ = {};
    w->Act(act("locale", c.locale));
    const View v = w->Act(act("report"));
    EXPECT_EQ(v.Notice, "report.saved");
    EXPECT_EQ(dialog_.Prompt, c.prompt);
    EXPECT_EQ(dialog_.Accept, c.accept);
    EXPECT_EQ(dialog_.Cancel, c.cancel);
  }
}

TEST_F(WizardTest, EveryStartingReleaseFindsItsRoute) {
  struct Case {
    const char* release;
    int first_pass;
    int total;
  };
  const Case cases[] = {{"V1.1.6A", 3, 3}, {"V1.2.0", 4, 2},  {"V1.2.1B", 4, 2}, {"V1.2.1D", 5, 1},
                        {"V1.2.2A", 5, 1}, {"V1.2.3B", 5, 1}, {"V1.2.4", 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    SetTempDir(tmp_.path());
    TestDir own;
    SetTempDir(own.path());
    auto cam = simulator::Camera::New(own.path() + "/card", wizardPackage(), {c.release});
    ASSERT_OK(cam);
    std::shared_ptr<simulator::Camera> camera(std::move(*cam));
    wizard::Options o;
    o.Storage = camera;
    o.Journal = camera->Journal();
    auto w = make(o);
    w->Act(act("begin"));
    w->Act(startConfirmed());
    w->Act(act("connect"));
    View v = w->Act(select(0));
    EXPECT_EQ(v.Pass, c.first_pass);
    EXPECT_EQ(v.Total, c.total);
    if (c.total == 0) {
      EXPECT_EQ(v.State, "current");
      EXPECT_FALSE(v.Checked);
      continue;
    }
    ASSERT_EQ(v.State, "review") << v.Detail;
    w->Act(act("fresh", "", true));
    for (int pass = c.first_pass; pass <= kLastPass; ++pass) demoPass(*w, pass);
    EXPECT_EQ(w->Snapshot().State, "complete");
  }
}

// From "welcome" to the first selection of the demo card.
View firstSelection(Service& w) {
  w.Act(act("begin"));
  w.Act(startConfirmed());
  w.Act(act("connect"));
  return w.Act(select(0));
}

// A restarted updater on the camera folder of a finished demo: "new" on the
// resume screen, then the first selection, which finds the newest photo.
View startOver(Service& w) {
  EXPECT_EQ(w.Act(act("begin")).State, "resume");
  EXPECT_EQ(w.Act(act("new")).State, "start");
  w.Act(startConfirmed());
  w.Act(act("connect"));
  return w.Act(select(0));
}

// A fresh demo through the first pass and the restart of the second, up to
// the reconnect screen.
View toSecondReconnect(Service& w) {
  EXPECT_EQ(firstSelection(w).State, "review");
  w.Act(act("fresh", "", true));
  demoPass(w, 1);
  w.Act(act("prepare"));
  w.Act(act("camera", "", true));
  return w.Act(act("shutter", "", true));
}

TEST_F(WizardTest, DemoRunsAgainOnTheSameCameraFolder) {
  auto w = demo();
  ASSERT_EQ(firstSelection(*w).State, "review");
  w->Act(act("fresh", "", true));
  for (int pass = kFirstPass; pass <= kLastPass; ++pass) demoPass(*w, pass);
  ASSERT_EQ(w->Snapshot().State, "complete");

  // The photos outlive the journal: the camera now reports the latest release.
  w = demo();
  View v = startOver(*w);
  ASSERT_EQ(v.State, "current") << v.Detail;
  v = w->Act(act("reinstall"));
  ASSERT_EQ(v.State, "review") << v.Detail;
  w->Act(act("fresh", "", true));
  demoPass(*w, 5);
  ASSERT_EQ(w->Snapshot().State, "complete");

  w = demo();
  ASSERT_EQ(startOver(*w).State, "current");
  w->Act(act("recovery-open"));
  Request r = act("recovery", "", true);
  r.PhotoTaken = r.Backup = r.Battery = true;
  v = w->Act(r);
  ASSERT_EQ(v.State, "review") << v.Detail;
  ASSERT_EQ(v.Pass, 1);
  w->Act(act("fresh", "", true));
  for (int pass = kFirstPass; pass <= kLastPass; ++pass) demoPass(*w, pass);
  EXPECT_EQ(w->Snapshot().State, "complete");
}

TEST_F(WizardTest, DemoRedoOfTheSecondPass) {
  auto w = demo();
  ASSERT_EQ(toSecondReconnect(*w).State, "reconnect");
  View v = w->Act(act("connect"));
  ASSERT_EQ(v.State, "reconnect");
  // The camera did not take the update: the photo it was asked for reports
  // the release from before.
  const auto taken = ScanPhotos(Context::Background(), camera_->Root());
  ASSERT_FALSE(taken.photos.empty());
  auto old = simulator::sampleJPEGFor("Quellmark", "KV270", "V1.1.3");
  ASSERT_OK(old);
  std::ofstream(taken.photos.front().Path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(old->data()), static_cast<std::streamsize>(old->size()));
  v = w->Act(select(0));
  ASSERT_TRUE(v.Mismatch) << v.Detail;
  EXPECT_EQ(v.Observed, "V1.1.3");

  v = w->Act(act("redo"));
  ASSERT_EQ(v.State, "review") << v.Detail;
  ASSERT_EQ(v.Pass, 2);
  demoPass(*w, 2);
  v = w->Snapshot();
  EXPECT_EQ(v.Pass, 3);
  EXPECT_FALSE(v.Mismatch);
  EXPECT_EQ(v.Observed, "V1.1.6A");
}

TEST_F(WizardTest, StuckDemoJournalRecoversByConnectingOnTheCardList) {
  auto w = demo();
  ASSERT_EQ(toSecondReconnect(*w).State, "reconnect");
  // What an earlier build left: back on the card list after "no new photo",
  // with the last checked photo still the newest on the card.
  auto s = LoadSession(camera_->Journal());
  ASSERT_OK(s);
  s->State = "select";
  ASSERT_OK(SaveSession(camera_->Journal(), *s));

  w = demo();
  w->Act(act("begin"));
  ASSERT_EQ(w->Act(act("resume")).State, "select");
  w->Act(act("connect"));
  View v = w->Act(select(0));
  EXPECT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Notice, "");
  EXPECT_EQ(v.Pass, 3);
  EXPECT_EQ(v.Observed, "V1.1.6A");
}

}  // namespace
}  // namespace qm::testing
