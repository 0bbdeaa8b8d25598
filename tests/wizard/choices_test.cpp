// Choices that can hurt the camera and the ways on from a problem: going on
// without a photo's confirmation, advanced recovery (offered, shown, left,
// and a start that fails), the card list after a card problem, the card as
// last read and the card an update is bound to.
#include <gtest/gtest.h>

#include "folder_wizard.h"
#include "result_assert.h"

namespace qm::testing {
namespace {

class Choices : public FolderWizard {
 protected:
  // From a V1.1.3 camera to the review after pass 2 whose photo still
  // reports V1.1.3.
  View mismatchAfterPassTwo() {
    firstPassReady();
    install(1);
    w_->Act(select(0));
    install(2);
    writePhoto(card_path(), "QM_0002.JPG", "V1.1.3", 10);
    return w_->Act(select(0));
  }
};

TEST_F(Choices, GoingOnWithoutConfirmationIsWarnedUntilTheNextInstall) {
  View v = mismatchAfterPassTwo();
  ASSERT_TRUE(v.Mismatch) << v.Detail;
  EXPECT_EQ(v.Unconfirmed, 2);  // shown as such while the owner chooses
  EXPECT_FALSE(v.Accepted);

  v = w_->Act(act("continue"));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_FALSE(v.Mismatch);
  EXPECT_TRUE(v.Accepted);
  EXPECT_EQ(v.Expected, "V1.1.6A");
  EXPECT_EQ(v.Observed, "V1.1.3");
  EXPECT_EQ(v.Unconfirmed, 2);
  EXPECT_EQ(v.StageVersion, "V1.2.0");

  // A detour to the card list does not drop the warning.
  w_->Act(act("back"));
  v = w_->Act(select(0));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_TRUE(v.Accepted);

  v = install(3);
  EXPECT_FALSE(v.Accepted);
  EXPECT_EQ(v.Expected, "");
  EXPECT_EQ(v.Unconfirmed, 2);  // the progress block keeps the mark
}

TEST_F(Choices, ApplyingAgainClearsTheMark) {
  ASSERT_TRUE(mismatchAfterPassTwo().Mismatch);
  View v = w_->Act(act("redo"));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Unconfirmed, 0);
  EXPECT_FALSE(v.Accepted);
}

TEST_F(Choices, RecoveryIsOfferedForTheCamerasOwnPhotoOnly) {
  struct Case {
    const char* name;
    const char* make;
    bool offered;
  };
  for (const Case& c : {Case{"own camera", "Quellmark", true}, Case{"another camera", "Canon", false}}) {
    SCOPED_TRACE(c.name);
    freshCard();
    writePhoto(card_path(), "OLD.JPG", "V1.1.3", 0);
    writePhoto(card_path(), "NEW.JPG", "V1.2.1D", 10, c.make);
    w_ = folder();
    View v = toReview();
    ASSERT_EQ(v.State, "review") << v.Detail;
    EXPECT_EQ(v.CanRecover, c.offered);
    v = w_->Act(act("recovery-open"));
    EXPECT_EQ(v.State, c.offered ? "recovery" : "error") << v.Detail;
  }
}

// Battery and backup confirmed on the start screen are not asked again by
// the recovery in the same run; after a restart (no start screen) they are.
TEST_F(Choices, RecoveryTakesTheStartScreensConfirmations) {
  firstPassReady("V1.2.1D");
  EXPECT_TRUE(w_->Snapshot().StartConfirmed);
  ASSERT_EQ(w_->Act(act("recovery-open")).State, "recovery");
  View v = w_->Act(act("recovery", "", true));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_TRUE(v.Recovery);

  w_.reset();
  w_ = folder();
  v = w_->Act(act("begin"));
  ASSERT_EQ(v.State, "resume");
  EXPECT_FALSE(v.StartConfirmed);
}

TEST_F(Choices, RecoveryThatFailsToStartLeavesTheSessionAsItWas) {
  firstPassReady("V1.2.1D");
  ASSERT_EQ(w_->Act(act("recovery-open")).State, "recovery");
  folder_->attached = false;  // the card is gone when recovery starts
  Request r = act("recovery", "", true);
  r.PhotoTaken = r.Backup = r.Battery = true;
  View v = w_->Act(r);
  ASSERT_EQ(v.State, "error");
  EXPECT_FALSE(v.Recovery);
  EXPECT_EQ(v.Pass, 5);
  EXPECT_EQ(v.RetryState, "recovery");
  EXPECT_FALSE(LoadSession(journal_path())->Recovery);

  folder_->attached = true;
  ASSERT_EQ(w_->Act(act("retry")).State, "recovery");
  v = w_->Act(r);
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_TRUE(v.Recovery);
}

TEST_F(Choices, RecoveryCanBeLeftUntilItsFirstFileIsWritten) {
  firstPassReady("V1.2.1D");
  Request r = act("recovery", "", true);
  r.PhotoTaken = r.Backup = r.Battery = true;
  auto startRecovery = [&] {
    w_->Act(act("recovery-open"));
    View v = w_->Act(r);
    ASSERT_EQ(v.State, "review") << v.Detail;
    ASSERT_EQ(v.Pass, 1);
    EXPECT_TRUE(v.CanLeaveRecovery);
  };
  startRecovery();
  // Left on the review: the photo decides the route again.
  View v = w_->Act(act("recovery-leave"));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_FALSE(v.Recovery);
  EXPECT_EQ(v.Pass, 5);
  EXPECT_TRUE(v.Checked);
  auto s = LoadSession(journal_path());
  EXPECT_FALSE(s->Recovery);
  EXPECT_EQ(s->Events->back().Kind, "recovery-left");

  // Left on the card list: the next selection routes by the photo.
  startRecovery();
  ASSERT_EQ(w_->Act(act("back")).State, "select");
  v = w_->Act(act("recovery-leave"));
  EXPECT_EQ(v.State, "select") << v.Detail;
  EXPECT_FALSE(v.Recovery);
  v = w_->Act(select(0));
  EXPECT_EQ(v.Pass, 5) << v.Detail;

  // Once a file is written the recovery stays.
  startRecovery();
  w_->Act(act("fresh", "", true));
  ASSERT_EQ(w_->Act(act("prepare")).State, "camera");
  v = w_->Act(act("recovery-leave"));
  EXPECT_FALSE(v.CanLeaveRecovery);
  EXPECT_EQ(v.Detail, "state: action unavailable at current stage");
  EXPECT_TRUE(LoadSession(journal_path())->Recovery);
}

TEST_F(Choices, CardProblemsLeadBackToTheCardListTheUpdateIsAt) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  w_ = folder();
  folder_->card.FS = "exFAT";
  View v = toReview();
  ASSERT_EQ(v.State, "error");
  EXPECT_EQ(v.Detail, "filesystem: exFAT");
  EXPECT_EQ(v.FailedAction, "select");
  EXPECT_EQ(v.RetryState, "review");
  EXPECT_TRUE(v.CardsBack);
  folder_->card.FS = "FAT32";
  v = w_->Act(act("back"));
  EXPECT_EQ(v.State, "select") << v.Detail;
  EXPECT_EQ(v.Error, "");
  EXPECT_EQ(v.Targets.size(), 1u);
  EXPECT_EQ(LoadSession(journal_path())->State, "select");

  // After a pass the way back is the reconnect list.
  v = w_->Act(select(0));
  w_->Act(act("fresh", "", true));
  install(1);
  folder_->card.Available = 1;
  v = w_->Act(select(0));
  ASSERT_EQ(v.Error, "space");
  ASSERT_TRUE(v.CardsBack);
  EXPECT_EQ(w_->Act(act("back")).State, "reconnect");

  // Problems that are not the card's have no such way.
  for (const char* action : {"shutter", "report"}) {
    SCOPED_TRACE(action);
    v = w_->Act(act(action, "", true));
    ASSERT_EQ(v.State, "error");
    EXPECT_EQ(v.RetryState, "reconnect");
    EXPECT_FALSE(v.CardsBack);
    EXPECT_EQ(w_->Act(act("back")).Detail, "state: action unavailable at current stage");
    ASSERT_EQ(w_->Act(act("retry")).State, "reconnect");
  }
}

TEST_F(Choices, TheCardIsShownAsLastRead) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  w_ = folder();
  folder_->card.Available = 1000;
  View v = toReview();
  ASSERT_EQ(v.Error, "space");
  folder_->card.Available = 3000000000ULL;  // the owner made room
  v = w_->Act(act("retry"));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_TRUE(v.Checked);
  EXPECT_EQ(v.Target.Available, 3000000000ULL);
}

TEST_F(Choices, AnotherCardNamesTheCardOfTheUpdate) {
  firstPassReady();
  install(1);
  folder_->card.ID = "usb:card-2";
  folder_->card.Label = "OTHER";
  w_->Act(act("connect"));
  View v = w_->Act(select(0));
  ASSERT_EQ(v.Detail, "target: different card");
  EXPECT_EQ(v.BoundTarget.ID, "usb:card-1");
  EXPECT_EQ(v.BoundTarget.Label, "CARD");
  EXPECT_TRUE(v.CardsBack);

  // After a restart the card is named once it is listed again.
  w_ = folder();
  w_->Act(act("begin"));
  w_->Act(act("resume"));
  EXPECT_EQ(w_->Snapshot().BoundTarget.ID, "");
  folder_->card.ID = "usb:card-1";
  folder_->card.Label = "CARD";
  EXPECT_EQ(w_->Act(act("connect")).BoundTarget.Label, "CARD");
}

}  // namespace
}  // namespace qm::testing
