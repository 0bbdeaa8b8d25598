// Camera selection, the version check after each pass, and their notices,
// on a folder card whose photos the tests write themselves.
#include <gtest/gtest.h>

#include "base/path.h"
#include "core/card.h"
#include "folder_wizard.h"
#include "result_assert.h"

namespace qm::testing {
namespace {

TEST_F(FolderWizard, PhotoAfterEachPassMustBeNewAndReportTheExpectedRelease) {
  firstPassReady();
  install(1);
  View v = w_->Act(select(0));  // no photo check after pass 1
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Pass, 2);
  EXPECT_TRUE(v.NewestPhoto.Path.empty());
  install(2);
  v = w_->Act(select(0));  // no new photo yet
  EXPECT_EQ(v.State, "select");
  EXPECT_EQ(v.Notice, "photo.nonew");
  EXPECT_EQ(LoadSession(journal_path())->State, "select");

  writePhoto(card_path(), "QM_0002.JPG", "V1.1.6A", 10);
  v = w_->Act(select(0));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_FALSE(v.Mismatch);
  EXPECT_EQ(v.Pass, 3);
  EXPECT_EQ(v.Progress, (UpdateProgress{3, 2, 5, "V1.2.0"}));
  EXPECT_TRUE(v.Checked);

  install(3);
  writePhoto(card_path(), "QM_0003.JPG", "V1.1.6A", 20);  // pass 3 did not take
  v = w_->Act(select(0));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_TRUE(v.Mismatch);
  EXPECT_EQ(v.Expected, "V1.2.0");
  EXPECT_EQ(v.Observed, "V1.1.6A");
  // The photo the screen speaks of, not the one the update started from.
  EXPECT_EQ(BaseName(v.NewestPhoto.Path), "QM_0003.JPG");
  EXPECT_EQ(v.NewestPhoto.Software, "V1.1.6A");
  EXPECT_EQ(BaseName(v.Photo.Path), "QM_0001.JPG");
  EXPECT_TRUE(v.Checked);  // the preflight still ran
  EXPECT_EQ(w_->Act(act("prepare")).Detail, "state: action unavailable at current stage");
  w_->Act(act("retry"));

  v = w_->Act(act("redo"));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Pass, 3);
  EXPECT_FALSE(v.Mismatch);
  auto s = LoadSession(journal_path());
  EXPECT_EQ(s->VerifiedPass, 3);
  EXPECT_EQ(s->Events->back().Kind, "redo-selected");
  EXPECT_EQ(s->Events->back().Detail, "pass 3 reported V1.1.6A, expected V1.2.0; reapplying");

  install(3);
  writePhoto(card_path(), "QM_0004.JPG", "V1.2.0", 30);
  v = w_->Act(select(0));
  ASSERT_EQ(v.Pass, 4) << v.Detail;
  install(4);
  writePhoto(card_path(), "QM_0005.JPG", "V1.2.0", 40);  // mismatch accepted
  v = w_->Act(select(0));
  ASSERT_TRUE(v.Mismatch);
  v = w_->Act(act("continue"));
  EXPECT_EQ(v.State, "review");
  EXPECT_FALSE(v.Mismatch);
  EXPECT_EQ(LoadSession(journal_path())->Events->back().Detail, "reported V1.2.0, expected V1.2.1D");
  install(5);
  writePhoto(card_path(), "QM_0006.JPG", "V1.2.3B", 50);  // unexpected after the last pass
  v = w_->Act(select(0));
  ASSERT_TRUE(v.Mismatch);
  v = w_->Act(act("continue"));
  EXPECT_EQ(v.State, "complete");
  s = LoadSession(journal_path());
  const auto& ev = *s->Events;
  EXPECT_EQ(ev[ev.size() - 2].Kind, "mismatch-accepted");
  EXPECT_EQ(ev.back().Detail, "camera reports V1.2.3B");
}

TEST_F(FolderWizard, NoticesOfTheFirstSelection) {
  // Newest photo from another camera: notice, no check, no journal.
  writePhoto(card_path(), "OLD.JPG", "V1.1.3", 0);
  writePhoto(card_path(), "NEW.JPG", "1.0", 10, "Canon");
  w_ = folder();
  View v = toReview();
  EXPECT_EQ(v.State, "review");
  EXPECT_EQ(v.Notice, "photo.ineligible");
  EXPECT_FALSE(v.Checked);

  // Two eligible releases: the newest decides, with a notice.
  std::filesystem::remove(card_path() + "/DCIM/NEW.JPG");
  writePhoto(card_path(), "NEWER.JPG", "V1.2.0", 20);
  v = w_->Act(act("back"));
  v = w_->Act(select(0));
  EXPECT_EQ(v.Notice, "photo.ambiguous");
  EXPECT_EQ(v.Pass, 4);
  EXPECT_TRUE(v.Checked);

  // Photos of one release only: no notice.
  writePhoto(card_path(), "NEWER.JPG", "V1.1.3", 20);
  w_->Act(act("back"));
  v = w_->Act(select(0));
  EXPECT_EQ(v.Notice, "");
}

// A card without a photo sends the user back to the card list, told to take
// one; once there is a photo, selecting the camera again goes on.
TEST_F(FolderWizard, NoPhotoOnTheCardLeadsBackToTheCardList) {
  struct Case {
    const char* name;
    void (*lay)(const std::string& card);
  };
  const Case cases[] = {
      {"empty DCIM", [](const std::string& card) { std::filesystem::create_directories(card + "/DCIM/100QMARK"); }},
      {"no DCIM", [](const std::string&) {}},
      {"only unreadable files",
       [](const std::string& card) {
         std::filesystem::create_directories(card + "/DCIM");
         std::ofstream(card + "/DCIM/QM_0001.JPG") << "not a photo";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshCard();
    c.lay(card_path());
    w_ = folder();
    View v = toReview();
    EXPECT_EQ(v.State, "select") << v.Detail;
    EXPECT_EQ(v.Notice, "photo.empty");
    EXPECT_EQ(v.Error, "");
    EXPECT_EQ(LoadSession(journal_path())->State, "select");

    writePhoto(card_path(), "QM_0002.JPG", "V1.1.3", 10);
    v = w_->Act(select(0));
    EXPECT_EQ(v.State, "review") << v.Detail;
    EXPECT_TRUE(v.Checked);
    EXPECT_EQ(v.Notice, "");
  }
}

// A locked card is refused before anything is written, in words that say
// it is locked rather than changed; unlocked, Retry goes on.
TEST_F(FolderWizard, ALockedCardIsNamedAsLocked) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 10);
  w_ = folder();
  folder_->card.ReadOnly = true;
  View v = toReview();
  ASSERT_EQ(v.State, "error");
  EXPECT_EQ(v.Error, "target");
  EXPECT_EQ(v.Cause, "error.card_write_protected");
  EXPECT_TRUE(v.Messages.contains(v.Cause));
  EXPECT_FALSE(std::filesystem::exists(card_path() + "/FW_K7Q2.bin"));

  folder_->card.ReadOnly = false;
  v = w_->Act(act("retry"));
  EXPECT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Cause, "");
}

// A card that turned read-only during a pass is damaged, not locked: the
// error screen offers the repair, and a repaired card goes on with the
// step that failed. A repair that fails keeps the words of how to do it by
// hand.
TEST_F(FolderWizard, ACardDamagedDuringAPassCanBeRepairedFromTheErrorScreen) {
  firstPassReady();
  // The first attempt stops after "preparing" is saved: a folder under the
  // staging name of the firmware image.
  const std::string staging = StagingNameFor(wizardPackage().Payloads.at(0));
  std::filesystem::create_directory(card_path() + "/" + staging);
  View v = w_->Act(act("prepare"));
  ASSERT_EQ(v.State, "error") << v.Detail;
  EXPECT_FALSE(v.CanRepair);
  std::filesystem::remove(card_path() + "/" + staging);

  folder_->card.ReadOnly = true;  // as the system does on finding damage
  v = w_->Act(act("retry"));
  if (v.State == "select") v = w_->Act(select(0));
  ASSERT_EQ(v.State, "error") << v.Detail;
  EXPECT_EQ(v.Cause, "error.card_damaged");
  ASSERT_TRUE(v.CanRepair);

  folder_->repair_error = Error::plain("UDisks2 Filesystem.Repair of /dev/sdz1: damage remains");
  v = w_->Act(act("repair"));
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Cause, "error.card_damaged");
  EXPECT_EQ(v.Detail, "access: UDisks2 Filesystem.Repair of /dev/sdz1: damage remains");
  folder_->repair_error.reset();

  v = w_->Act(act("repair"));
  EXPECT_EQ(folder_->repairs, 2);
  EXPECT_EQ(v.Notice, "repair.done");
  ASSERT_EQ(v.State, "review") << v.Detail;
  w_->Act(act("fresh", "", true));
  v = w_->Act(act("prepare"));
  EXPECT_EQ(v.State, "camera") << v.Detail;
}

// After a first selection that ended on an error without a photo, Retry reads
// the card again instead of checking the missing photo once more.
TEST_F(FolderWizard, RetryAfterAFailedFirstScanReadsTheCardAgain) {
  std::filesystem::create_directories(card_path() + "/DCIM/100QMARK");
  for (std::size_t i = 0; i < kMaxScanEntries; ++i) {
    std::ofstream(card_path() + "/DCIM/100QMARK/CLIP" + std::to_string(i) + ".MOV");
  }
  w_ = folder();
  View v = toReview();
  ASSERT_EQ(v.State, "error");
  EXPECT_EQ(v.Detail, "scan_limit: too many files; choose a photo");

  std::filesystem::remove_all(card_path() + "/DCIM/100QMARK");
  writePhoto(card_path(), "QM_0001.JPG", "V1.2.0", 10);
  v = w_->Act(act("retry"));
  EXPECT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Pass, 4);
  EXPECT_TRUE(v.Checked);
  EXPECT_EQ(std::filesystem::path(v.Photo.Path).filename(), "QM_0001.JPG");
}

// A drive list that could not be read is shown as what it is wherever the
// list is asked for, never as a changed card or a failed release, and
// Retry on the card list looks again.
TEST_F(FolderWizard, AListingThatFailsIsItsOwnFaultAndRetryLooksAgain) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  w_ = folder();
  const Error slow = Error::fault(FaultCode::listing, "started\n: context deadline exceeded");
  // The listing fails once more, then answers on Retry: back on the card
  // list, listed afresh (a preparation that stopped leads there too).
  const auto failsThenRetried = [&](const View& failed) {
    EXPECT_EQ(failed.State, "error");
    EXPECT_EQ(failed.Error, "listing");
    EXPECT_EQ(failed.Detail, slow.text());
    folder_->list_error.reset();
    const View v = w_->Act(act("retry"));
    EXPECT_EQ(v.State, "select") << v.Detail;
    EXPECT_EQ(v.Targets.size(), 1u);
  };
  folder_->list_error = slow;
  w_->Act(act("begin"));
  failsThenRetried(w_->Act(startConfirmed()));

  ASSERT_EQ(w_->Act(select(0)).State, "review");
  folder_->list_error = slow;  // the preflight's card lookup
  w_->Act(act("fresh", "", true));
  failsThenRetried(w_->Act(act("prepare")));
  EXPECT_FALSE(std::filesystem::exists(card_path() + "/FW_K7Q2.bin"));
  const View v = w_->Act(select(0));
  EXPECT_EQ(v.State, "review") << v.Detail;
  EXPECT_TRUE(v.Checked);
}

// The card list follows the cable: the service tells that the cards changed
// since they were listed, and "list" lists them again, on the card list and
// on the reconnect screen alike.
TEST_F(FolderWizard, TheCardListFollowsPluggingAndUnplugging) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  w_ = folder();
  w_->Act(act("begin"));
  folder_->plug(false);
  View v = w_->Act(startConfirmed());
  ASSERT_EQ(v.State, "select");
  EXPECT_TRUE(v.Targets.empty());
  EXPECT_FALSE(w_->CardsChanged());

  folder_->plug(true);
  EXPECT_TRUE(w_->CardsChanged());
  v = w_->Act(act("list"));
  EXPECT_EQ(v.State, "select") << v.Detail;
  EXPECT_EQ(v.Targets.size(), 1u);
  EXPECT_FALSE(w_->CardsChanged());

  folder_->plug(false);
  EXPECT_TRUE(w_->CardsChanged());
  v = w_->Act(act("list"));
  EXPECT_TRUE(v.Targets.empty());
  EXPECT_FALSE(w_->CardsChanged());

  // Elsewhere the list is not shown, and "list" is refused.
  folder_->plug(true);
  ASSERT_EQ(w_->Act(act("list")).Targets.size(), 1u);
  ASSERT_EQ(w_->Act(select(0)).State, "review");
  v = w_->Act(act("list"));
  EXPECT_EQ(v.State, "error");
  EXPECT_EQ(v.Error, "state");
}

// "list" never plugs in the demo's camera, as "connect" does: the list
// follows the camera as it is.
TEST_F(WizardTest, ListingInTheDemoLeavesTheCameraAsItIs) {
  auto w = demo();
  ASSERT_NE(w, nullptr);
  w->Act(act("begin"));
  ASSERT_EQ(w->Act(startConfirmed()).State, "select");
  EXPECT_FALSE(w->CardsChanged());
  ASSERT_OK(camera_->Eject(Context::Background(), camera_->List(Context::Background())->front()));
  EXPECT_TRUE(w->CardsChanged());
  const View v = w->Act(act("list"));
  EXPECT_EQ(v.State, "select") << v.Detail;
  EXPECT_TRUE(v.Targets.empty());
  EXPECT_FALSE(w->CardsChanged());
  EXPECT_EQ(w->Act(act("connect")).Targets.size(), 1u);
}

// A first selection refused by the preflight and passed on Retry binds the
// photo all the same: after pass 2 the starting photo is not new.
TEST_F(FolderWizard, RetryThatPassesThePreflightBindsThePhoto) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  std::ofstream(card_path() + "/FW_K7Q2.bin") << "the owner's own file";
  w_ = folder();
  View v = toReview();
  ASSERT_EQ(v.State, "error");
  EXPECT_EQ(v.Error, "conflict");

  std::filesystem::remove(card_path() + "/FW_K7Q2.bin");
  v = w_->Act(act("retry"));
  ASSERT_EQ(v.State, "review") << v.Detail;
  ASSERT_TRUE(v.Checked);
  EXPECT_NE(LoadSession(journal_path())->CheckedPhoto, "");
  w_->Act(act("fresh", "", true));
  install(1);
  ASSERT_EQ(w_->Act(select(0)).State, "review");
  install(2);
  v = w_->Act(select(0));
  EXPECT_EQ(v.State, "select") << v.Detail;
  EXPECT_EQ(v.Notice, "photo.nonew");
  EXPECT_FALSE(v.Mismatch);
}

// At a progress check a photo of another camera tells nothing about this
// one: it is never taken for a failed install that "continue" could accept.
TEST_F(FolderWizard, PhotoOfAnotherCameraAtAProgressCheck) {
  firstPassReady();
  install(1);
  ASSERT_EQ(w_->Act(select(0)).State, "review");
  install(2);
  struct Case {
    const char* make;
    const char* model;
  };
  const Case cases[] = {{"Canon", "KV270"}, {"Quellmark", "KV300"}};
  int age = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.make) + " " + c.model);
    writePhoto(card_path(), "OTHER" + std::to_string(age) + ".JPG", "Ver.2.10", age, c.make, c.model);
    ++age;
    View v = w_->Act(select(0));
    EXPECT_EQ(v.State, "select") << v.Detail;
    EXPECT_EQ(v.Notice, "photo.ineligible");
    EXPECT_FALSE(v.Mismatch);
    EXPECT_EQ(w_->Act(act("continue")).Detail, "state: action unavailable at current stage");
    w_->Act(act("retry"));
    auto s = LoadSession(journal_path());
    EXPECT_LT(s->VerifiedPass, 2);
    EXPECT_EQ(s->Completed, 2);
  }
  writePhoto(card_path(), "QM_0002.JPG", "V1.1.6A", 100);
  View v = w_->Act(select(0));
  EXPECT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Pass, 3);
  EXPECT_FALSE(v.Mismatch);
}

TEST_F(FolderWizard, LatestReleaseLeadsToCurrentAndRecoveryReopensTheRoute) {
  firstPassReady("V1.2.4", "current");
  View v = w_->Act(act("retry"));  // "fresh" is refused on "current"
  EXPECT_EQ(v.State, "current");
  EXPECT_EQ(v.Pass, 5);
  EXPECT_EQ(v.Total, 0);
  EXPECT_FALSE(v.Checked);

  v = w_->Act(act("recovery-open"));
  EXPECT_EQ(v.State, "recovery");
  // Battery and backup were confirmed on the start screen; without the
  // recovery's own confirmation it is refused, yet fresh is kept.
  Request r = act("recovery", "", false);
  r.PhotoTaken = true;
  v = w_->Act(r);
  EXPECT_EQ(v.State, "error");
  EXPECT_TRUE(v.Fresh);
  w_->Act(act("retry"));
  // A visit to the guide does not trap "recovery-cancel" on the recovery screen.
  w_->Act(act("help"));
  EXPECT_EQ(w_->Act(act("return")).State, "recovery");
  EXPECT_EQ(w_->Act(act("recovery-cancel")).State, "current");
  w_->Act(act("recovery-open"));
  r.Confirm = true;
  v = w_->Act(r);
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Pass, 1);
  EXPECT_TRUE(v.Recovery);
  EXPECT_TRUE(v.Checked);
  EXPECT_EQ(v.Total, 5);
  EXPECT_EQ(LoadSession(journal_path())->Events->back().Detail, "explicit bootloader reinstall requested");
}

TEST_F(FolderWizard, ReinstallOfTheLatestRelease) {
  firstPassReady("V1.2.4", "current");
  w_->Act(act("retry"));
  View v = w_->Act(act("reinstall"));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Pass, 5);
  EXPECT_EQ(v.Total, 1);
  EXPECT_EQ(v.DisplayPass, 1);
  EXPECT_FALSE(v.Fresh);
  w_->Act(act("fresh", "", true));
  install(5);
  writePhoto(card_path(), "QM_0002.JPG", "V1.2.4", 10);
  // Completed is 5, so a new photo must confirm the reinstalled release.
  v = w_->Act(select(0));
  EXPECT_EQ(v.State, "complete") << v.Detail;
}

TEST_F(FolderWizard, RecoveryChosenAfterReinstallStartsFromTheFirstPass) {
  firstPassReady("V1.2.4", "current");
  w_->Act(act("retry"));
  ASSERT_EQ(w_->Act(act("reinstall")).State, "review");
  ASSERT_EQ(w_->Act(act("recovery-open")).State, "recovery");
  Request r = act("recovery", "", true);
  r.PhotoTaken = r.Backup = r.Battery = true;
  View v = w_->Act(r);
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Pass, 1);
  EXPECT_EQ(v.Total, 5);
  EXPECT_EQ(v.DisplayPass, 1);
  auto s = LoadSession(journal_path());
  EXPECT_TRUE(s->Recovery);
  EXPECT_FALSE(s->Reapply);
  w_->Act(act("fresh", "", true));
  v = w_->Act(act("prepare"));
  EXPECT_EQ(v.State, "camera") << v.Detail;
}

TEST_F(FolderWizard, PhotoCheckedBeforeIsNotNewUnderAnotherMountPath) {
  struct Case {
    const char* name;
    bool remount;
    bool old_journal;  // the check recorded with the card's absolute path
  };
  const Case cases[] = {
      {"same mount, old journal", false, true},
      {"other mount", true, false},
      {"other mount, old journal", true, true},
  };
  const std::string moved = NativePath(tmp_.path() + "/remounted");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshCard();
    std::filesystem::remove_all(moved);
    firstPassReady();
    install(1);
    ASSERT_EQ(w_->Act(select(0)).State, "review");
    install(2);
    std::string mount = card_path();
    if (c.remount) {
      std::filesystem::rename(card_path(), moved);
      folder_->card.Path = mount = moved;
    }
    if (c.old_journal) {
      auto s = LoadSession(journal_path());
      ASSERT_OK(s);
      s->CheckedPhoto = s->Photo.Path + '\0' + std::to_string(s->Photo.Size) + '\0' + s->Photo.SHA256;
      ASSERT_OK(SaveSession(journal_path(), *s));
      w_ = folder();
      w_->Act(act("begin"));
      ASSERT_EQ(w_->Act(act("resume", "notstarted")).State, "reconnect");
    }
    w_->Act(act("connect"));
    View v = w_->Act(select(0));
    EXPECT_EQ(v.State, "select") << v.Detail;
    EXPECT_EQ(v.Notice, "photo.nonew");
    EXPECT_FALSE(v.Mismatch);

    writePhoto(mount, "QM_0002.JPG", "V1.1.6A", 10);
    v = w_->Act(select(0));
    EXPECT_EQ(v.State, "review") << v.Detail;
    EXPECT_EQ(v.Pass, 3);
    EXPECT_FALSE(v.Mismatch);
  }
}

TEST_F(FolderWizard, OnlyTheBoundCardOnceFilesAreWritten) {
  firstPassReady();
  install(1);
  FolderCard other(tmp_.path() + "/other", "usb:card-2");
  std::filesystem::create_directories(other.card.Path);
  // Put a second card into the listing.
  auto both = std::make_shared<FolderCard>(*folder_);
  struct Two : Storage {
    std::shared_ptr<FolderCard> a;
    FolderCard* b;
    Status Eject(const Context& c, const Target& t) override { return a->Eject(c, t); }
    Result<Target> Inspect(const Context& c, const std::string& p) override { return a->Inspect(c, p); }
    Result<std::vector<Target>> List(const Context& c) override {
      auto l = a->List(c);
      l->push_back(b->card);
      return l;
    }
  };
  (void)both;
  wizard::Options o;
  auto two = std::make_shared<Two>();
  two->a = folder_;
  two->b = &other;
  o.Storage = two;
  o.Journal = journal_path();
  auto resumed = make(o);
  resumed->Act(act("begin"));
  View v = resumed->Act(act("resume", "notstarted"));
  ASSERT_EQ(v.State, "reconnect") << v.Detail;
  v = resumed->Act(act("connect"));
  ASSERT_EQ(v.Targets.size(), 2u);
  v = resumed->Act(select(1));
  EXPECT_EQ(v.Detail, "target: different card");
  resumed->Act(act("retry"));
  v = resumed->Act(select(0));
  EXPECT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(v.Photo.Path, NativePath(card_path() + "/DCIM/QM_0001.JPG"));  // the first photo stays
}

TEST_F(FolderWizard, ReplacedPhotoIsRefusedBeforeTheFirstWrite) {
  firstPassReady();
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0, "QUELLMARK");  // same release, other EXIF
  View v = w_->Act(act("prepare"));
  EXPECT_EQ(v.Detail, "photo: photo changed");
  EXPECT_TRUE(listMount(card_path())->size() == 1);  // DCIM only
}

TEST_F(FolderWizard, ReadPhotoRefusesPathsThatLeaveTheCard) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  writePhoto(tmp_.path() + "/elsewhere", "QM_0001.JPG", "V1.1.3", 0);
  struct Case {
    std::string path;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {card_path() + "/DCIM/QM_0001.JPG", ""},
      {card_path() + "//DCIM/./QM_0001.JPG", ""},
      {tmp_.path() + "/elsewhere/DCIM/QM_0001.JPG", "photo: photo outside selected card"},
      {card_path() + "/../elsewhere/DCIM/QM_0001.JPG", "photo: photo outside selected card"},
      {"DCIM/QM_0001.JPG", "photo: photo outside selected card"},
      {card_path() + "/DCIM/MISSING.JPG", "photo: photo path changed or uses symlinks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = wizard::ReadPhotoOnCard(card_path(), c.path);
    if (c.error.empty()) {
      ASSERT_OK(got);
      EXPECT_EQ(got->Software, "V1.1.3");
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace qm::testing
