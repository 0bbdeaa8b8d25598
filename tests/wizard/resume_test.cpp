// Release of a prepared card and taking up an interrupted session.
#include <gtest/gtest.h>

#include "result_assert.h"
#include "wizard_fixture.h"

namespace qm::testing {
namespace {

// A card that only the user can release, as on Windows.
class ManualCard final : public Storage, public ManualEjector {
 public:
  // Inspect and List are passed to the wrapped folder card, while Eject always fails with
  // manual_eject. Only the user can therefore release this card.
  explicit ManualCard(std::shared_ptr<FolderCard> card) : card_(std::move(card)) {}
  bool ManualEjectOnly() const override { return true; }
  Status Eject(const Context&, const Target&) override {
    return failFault(FaultCode::manual_eject, "Use Safely Remove Hardware, then confirm safe removal in the updater.");
  }
  Result<Target> Inspect(const Context& c, const std::string& p) override { return card_->Inspect(c, p); }
  Result<std::vector<Target>> List(const Context& c) override { return card_->List(c); }

 private:
  std::shared_ptr<FolderCard> card_;
};

class ResumeTest : public WizardTest {
 protected:
  // A demo wizard prepared for pass 1 and stopped with the session in `state`.
  std::unique_ptr<Service> demoStoppedAt(const std::string& st) {
    auto w = demo();
    w->Act(act("begin"));
    w->Act(startConfirmed());
    w->Act(act("connect"));
    w->Act(select(0));
    w->Act(act("fresh", "", true));
    // Only states past "review" and "select" run "prepare", so only those leave files on the card.
    // "preparing" is prepared in full and then rewritten below.
    if (st != "review" && st != "select") {
      View v = w->Act(act("prepare"));
      EXPECT_EQ(v.State, "camera") << v.Detail;
    }
    // The journal is rewritten to the wanted state to stand as the point where the updater
    // stopped.
    auto s = LoadSession(camera_->Journal());
    s->State = st;
    EXPECT_TRUE(SaveSession(camera_->Journal(), *s));
    wizard::Options o;
    o.Storage = camera_;
    o.Journal = camera_->Journal();
    // A second service on the same camera and journal finds the recorded session at "begin" and
    // offers to resume it.
    auto again = make(o);
    View v = again->Act(act("begin"));
    EXPECT_EQ(v.State, "resume");
    EXPECT_EQ(v.ResumeState, st);
    return again;
  }
};

TEST_F(ResumeTest, EveryRecordedStateWithBothAnswers) {
  struct Case {
    const char* state;
    const char* answer;
    const char* screen;  // "error:<detail>" for a refusal
  };
  // Answers are "notstarted", "installed", empty, or the unknown "maybe". An answer that does not
  // fit the recorded state is refused with the generic state error.
  const Case cases[] = {
      {"review", "notstarted", "select"},
      {"review", "installed", "error:state: action unavailable at current stage"},
      {"select", "notstarted", "select"},
      {"preparing", "notstarted", "select"},
      {"preparing", "installed", "error:state: action unavailable at current stage"},
      {"preparing", "", "error:state: action unavailable at current stage"},
      // The simulated camera comes back released for a prepared session.
      {"prepared", "notstarted", "camera"},
      {"prepared", "installed", "reconnect"},
      {"prepared", "maybe", "error:state: action unavailable at current stage"},
      {"ejected", "notstarted", "camera"},
      {"camera", "notstarted", "camera"},
      {"shutter", "notstarted", "shutter"},
      {"reconnect", "", "reconnect"},
      {"complete", "", "complete"},
      {"start", "", "start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.answer);
    // Each case runs in its own directory, so one case's journal and card never reach the next;
    // own lives until the iteration ends.
    SetTempDir(tmp_.path());
    TestDir own;
    SetTempDir(own.path());
    auto w = demoStoppedAt(c.state);
    Request r = act("resume", c.answer, true);
    View v = w->Act(r);
    const std::string want = c.screen;
    // For "error:state: action unavailable at current stage", substr(6) leaves "state: action
    // unavailable at current stage".
    if (want.starts_with("error:")) {
      EXPECT_EQ(v.State, "error");
      EXPECT_EQ(v.Detail, want.substr(6));
    } else {
      EXPECT_EQ(v.State, want) << v.Detail;
      EXPECT_EQ(v.ResumeState, want);
    }
  }
}

TEST_F(ResumeTest, PreparedCardReleasedAgainOrReportedInstalled) {
  auto w = demoStoppedAt("prepared");
  // With the card attached again, "installed" is refused because the card is still mounted.
  // Answering "notstarted" then releases it once more, and records resume-eject followed by
  // ejected-simulated.
  ASSERT_OK(camera_->Connect());  // the card is still attached
  EXPECT_EQ(w->Act(act("resume", "installed", true)).Detail, "eject: selected card is still mounted");
  w->Act(act("retry"));
  View v = w->Act(act("resume", "notstarted"));
  ASSERT_EQ(v.State, "camera") << v.Detail;
  auto s = LoadSession(camera_->Journal());
  const auto& ev = *s->Events;
  EXPECT_EQ(ev[ev.size() - 2].Kind, "resume-eject");
  EXPECT_EQ(ev.back().Kind, "ejected-simulated");

  // Installed while the updater was closed: the card is gone.
  SetTempDir(tmp_.path());
  TestDir own;
  SetTempDir(own.path());
  auto installed = demoStoppedAt("prepared");
  // Without the confirmation flag, "installed" is refused. Once confirmed, pass 1 counts as done:
  // the pass becomes 2 and the completed count becomes 1.
  EXPECT_EQ(installed->Act(act("resume", "installed", false)).Detail, "state: action unavailable at current stage");
  installed->Act(act("retry"));
  v = installed->Act(act("resume", "installed", true));
  ASSERT_EQ(v.State, "reconnect") << v.Detail;
  EXPECT_EQ(v.Pass, 2);
  EXPECT_EQ(v.Completed, 1);
  s = LoadSession(camera_->Journal());
  EXPECT_EQ(s->Events->at(s->Events->size() - 2).Detail, "installation reported on resume");
}

TEST_F(ResumeTest, PreparedCardGoneWithAWrongRecordIsRefused) {
  auto w = demoStoppedAt("prepared");  // the camera comes back released
  auto s = LoadSession(camera_->Journal());
  (*s->Owned)["BT40713C.bin"] = std::string(64, '0');
  ASSERT_TRUE(SaveSession(camera_->Journal(), *s));
  wizard::Options o;
  o.Storage = camera_;
  o.Journal = camera_->Journal();
  auto again = make(o);
  again->Act(act("begin"));
  View v = again->Act(act("resume", "notstarted"));
  EXPECT_EQ(v.Detail, "verify: BT40713C.bin");
}

// A power cut can leave a journal that says "prepared" beside a card whose
// firmware file never became durable: the pass is prepared again.
TEST_F(ResumeTest, PreparedCardThatLostItsFileIsPreparedAgain) {
  auto w = demoStoppedAt("prepared");
  // The card is attached with its firmware file gone. Verification fails, the failure is journaled
  // as an error, and the session drops back to card selection.
  ASSERT_OK(camera_->Connect());
  std::filesystem::remove(camera_->Root() + "/FW_K7Q2.bin");
  View v = w->Act(act("resume", "notstarted"));
  ASSERT_EQ(v.State, "select") << v.Detail;
  auto s = LoadSession(camera_->Journal());
  EXPECT_EQ(s->Events->back().Kind, "error");
  EXPECT_EQ(s->Events->back().Detail, "verify: FW_K7Q2.bin");
  w->Act(act("connect"));
  v = w->Act(select(0));
  ASSERT_EQ(v.State, "review") << v.Detail;
  v = w->Act(act("prepare"));
  ASSERT_EQ(v.State, "camera") << v.Detail;
}

// The user reports the installation, but the card lost the file: a fault
// the page can explain, never "unknown".
TEST_F(ResumeTest, InstalledReportedOnACardThatLostItsFile) {
  auto w = demoStoppedAt("prepared");
  // No Connect here, so the card stays released. The missing file still surfaces as a verify
  // fault.
  std::filesystem::remove(camera_->Root() + "/FW_K7Q2.bin");
  View v = w->Act(act("resume", "installed", true));
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Detail, "verify: FW_K7Q2.bin");
}

TEST_F(ResumeTest, CrashBetweenPreparationStepsIsRedoneFromTheCardSelection) {
  auto w = demo();
  w->Act(act("begin"));
  w->Act(startConfirmed());
  w->Act(act("connect"));
  w->Act(select(0));
  // As a crash after the staging name was recorded and the file half written.
  auto s = LoadSession(camera_->Journal());
  // Pending maps the staging name to the payload's digest, as if the write had been announced but
  // never finished.
  const std::string staging = StagingNameFor(wizardPackage().Payloads[0]);
  s->State = "preparing";
  (*s->Pending)[staging] = wizardPackage().Payloads[0].SHA256;
  ASSERT_TRUE(SaveSession(camera_->Journal(), *s));
  std::ofstream(camera_->Root() + "/" + staging) << "half";

  wizard::Options o;
  o.Storage = camera_;
  o.Journal = camera_->Journal();
  auto again = make(o);
  again->Act(act("begin"));
  // "new" is refused because the journal shows files of this updater may be on the card.
  View v = again->Act(act("new"));  // files of this updater may be on the card
  EXPECT_EQ(v.Detail, "state: action unavailable at current stage");
  again->Act(act("retry"));
  v = again->Act(act("resume", "notstarted"));
  ASSERT_EQ(v.State, "select") << v.Detail;
  again->Act(act("connect"));
  v = again->Act(select(0));
  ASSERT_EQ(v.State, "review") << v.Detail;
  v = again->Act(act("prepare"));
  ASSERT_EQ(v.State, "camera") << v.Detail;
  // A redone preparation leaves no staging file behind.
  EXPECT_FALSE(std::filesystem::exists(camera_->Root() + "/" + staging));
}

TEST_F(ResumeTest, ManualReleaseByTheUser) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  folder_ = std::make_shared<FolderCard>(card_path());
  wizard::Options o;
  o.Storage = std::make_shared<ManualCard>(folder_);
  o.Journal = journal_path();
  auto w = make(o);
  w->Act(act("begin"));
  w->Act(startConfirmed());
  w->Act(select(0));
  w->Act(act("fresh", "", true));
  // With a manual-only card, "prepare" ends on "prepared" with ManualEject set and no error or
  // notice. This is unlike a failed automatic release.
  View v = w->Act(act("prepare"));
  ASSERT_EQ(v.State, "prepared") << v.Detail;
  EXPECT_TRUE(v.ManualEject);
  EXPECT_EQ(v.Error, "");
  EXPECT_EQ(v.Notice, "");
  // The user's confirmation is checked: a card still attached is refused until it is detached.
  v = w->Act(act("manual-eject", "", true));
  EXPECT_EQ(v.Detail, "eject: selected card is still mounted");
  w->Act(act("retry"));
  folder_->attached = false;
  v = w->Act(act("manual-eject", "", true));
  EXPECT_EQ(v.State, "camera");
  EXPECT_EQ(v.Ejected, "ejected-user");
}

TEST_F(ResumeTest, FailedAutomaticReleaseStaysPreparedWithANotice) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  folder_ = std::make_shared<FolderCard>(card_path());
  folder_->eject_error =
      Error::fault(FaultCode::manual_eject, "Use Safely Remove Hardware, then confirm safe removal in the updater.");
  auto w = folder();
  w->Act(act("begin"));
  w->Act(startConfirmed());
  w->Act(select(0));
  w->Act(act("fresh", "", true));
  View v = w->Act(act("prepare"));
  EXPECT_EQ(v.State, "prepared");
  EXPECT_EQ(v.Error, "manual_eject");
  EXPECT_EQ(v.Notice, "eject.failed");
  EXPECT_EQ(LoadSession(journal_path())->State, "prepared");
  // A plain error maps to the "eject" code. Once the error is cleared, "eject" succeeds and leads
  // to "camera".
  folder_->eject_error = Error::plain("device busy");
  v = w->Act(act("eject"));
  EXPECT_EQ(v.Error, "eject");
  EXPECT_EQ(v.Detail, "eject: device busy");
  folder_->eject_error.reset();
  v = w->Act(act("eject"));
  EXPECT_EQ(v.State, "camera");
  EXPECT_EQ(v.Error, "");
}

TEST_F(ResumeTest, NewStartsOverOnlyWhenNothingIsOnTheCard) {
  auto w = demoStoppedAt("complete");
  // From "complete", "new" starts over: the firmware file is removed, and the journal goes back to
  // "start".
  View v = w->Act(act("new"));
  ASSERT_EQ(v.State, "start") << v.Detail;
  EXPECT_FALSE(v.Recovery);
  EXPECT_TRUE(v.FirstWrite);
  EXPECT_FALSE(std::filesystem::exists(camera_->Root() + "/FW_K7Q2.bin"));
  EXPECT_EQ(LoadSession(camera_->Journal())->State, "start");
}

}  // namespace
}  // namespace qm::testing
