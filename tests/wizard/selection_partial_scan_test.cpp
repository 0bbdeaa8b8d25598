// A photo scan that ends before it has read every file, on a card shaped as
// cameras leave them: an old folder full of files and the newest photos in
// the folder after it. A cut-off scan must never route the camera from an
// old photo in silence.
#include <gtest/gtest.h>

#include <fstream>

#include "core/photo_scan.h"
#include "folder_wizard.h"

namespace qm::testing {
namespace {

using namespace std::chrono_literals;

class PartialScan : public FolderWizard {
 protected:
  // DCIM/100QMARK holds an old photo reporting V1.1.3 and `clips` other
  // files after it; the newest photo, in DCIM/101QMARK, reports `newest`.
  void layCard(std::size_t clips, const std::string& newest) {
    writePhoto(card_path(), "100QMARK/QM_00001.JPG", "V1.1.3", 0);
    addClips(clips);
    writePhoto(card_path(), "101QMARK/QM_" + std::to_string(clips + 2) + ".JPG", newest, 100);
  }
  void addClips(std::size_t clips) {
    for (std::size_t i = 0; i < clips; ++i) {
      std::ofstream(card_path() + "/DCIM/100QMARK/QM_" + std::to_string(10002 + i) + ".MOV");
    }
  }

  // A scan that stops after its first photo until `onFirstPhoto` has run.
  wizard::Options pausingScan(std::function<void(const Context&)> onFirstPhoto) {
    wizard::Options o;
    o.Scan = [onFirstPhoto](const Context& ctx, const std::string& root) {
      bool first = true;
      return photo_scan::scan(ctx, root, [&](const Photo&) {
        if (std::exchange(first, false)) onFirstPhoto(ctx);
      });
    };
    return o;
  }
};

// The entry limit, and the deadline, end the first scan early: the newest
// photo decides, and the review says that not every file was read.
TEST_F(PartialScan, TheNewestPhotoDecidesWithANotice) {
  struct Case {
    const char* name;
    std::size_t clips;
    bool deadline;
  };
  const Case cases[] = {
      {"entry limit", kMaxScanEntries, false},
      {"deadline", 50, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshCard();
    layCard(c.clips, "V1.2.1D");
    wizard::Options o;
    if (c.deadline) {
      o = pausingScan([](const Context& ctx) { ctx.sleepFor(60s); });  // until the deadline
      o.ScanDeadline = 100ms;
    }
    w_ = folder(o);
    View v = toReview();
    ASSERT_EQ(v.State, "review") << v.Detail;
    EXPECT_EQ(v.Photo.Software, "V1.2.1D");
    EXPECT_EQ(v.Pass, 5);
    EXPECT_TRUE(v.Checked);
    EXPECT_EQ(v.Notice, "photo.partial");
    // The notice stays while the user confirms the photo.
    EXPECT_EQ(w_->Act(act("fresh", "", true)).Notice, "photo.partial");
  }
}

// A newest photo on the latest release ends on "current", still with the notice.
TEST_F(PartialScan, LatestReleaseFromACutOffScanCarriesTheNotice) {
  layCard(kMaxScanEntries, "V1.2.4");
  w_ = folder();
  View v = toReview();
  ASSERT_EQ(v.State, "current") << v.Detail;
  EXPECT_EQ(v.Notice, "photo.partial");
}

// Stop while the first scan runs: back on the card list, nothing decided.
TEST_F(PartialScan, StopGoesBackToTheCardList) {
  layCard(50, "V1.2.1D");
  wizard::Options o = pausingScan([this](const Context&) { w_->CancelScan(); });
  w_ = folder(o);
  View v = toReview();
  EXPECT_EQ(v.State, "select") << v.Detail;
  EXPECT_EQ(v.Notice, "photo.stopped");
  EXPECT_EQ(v.Error, "");
  EXPECT_EQ(v.Photo.Path, "");
  EXPECT_FALSE(v.Checked);
  auto s = LoadSession(journal_path());
  EXPECT_EQ(s->State, "select");
  EXPECT_EQ(s->Photo.Path, "");
  EXPECT_EQ(w_->Act(act("prepare")).Detail, "state: action unavailable at current stage");
}

// After pass 2 the old folder fills up to the limit; the new photo in the
// next folder still confirms the pass.
TEST_F(PartialScan, ProgressCheckFindsTheNewPhotoBeyondTheLimit) {
  writePhoto(card_path(), "100QMARK/QM_00001.JPG", "V1.1.3", 0);
  w_ = folder();
  ASSERT_EQ(toReview().State, "review");
  w_->Act(act("fresh", "", true));
  install(1);
  ASSERT_EQ(w_->Act(select(0)).State, "review");
  install(2);
  addClips(kMaxScanEntries);
  writePhoto(card_path(), "101QMARK/QM_30000.JPG", "V1.1.6A", 100);
  View v = w_->Act(select(0));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_FALSE(v.Mismatch);
  EXPECT_EQ(v.Observed, "V1.1.6A");
  EXPECT_EQ(v.Pass, 3);
  EXPECT_EQ(v.Notice, "photo.partial");
  EXPECT_EQ(LoadSession(journal_path())->VerifiedPass, 2);
}

}  // namespace
}  // namespace qm::testing
