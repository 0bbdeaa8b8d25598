// A wizard over a plain folder card, walked to the first review and through
// whole passes.
#pragma once

#include "wizard_fixture.h"

namespace qm::testing {

class FolderWizard : public WizardTest {
 protected:
  // From "welcome" to "review" of the first selection.
  View toReview() {
    w_->Act(act("begin"));
    View v = w_->Act(startConfirmed());
    EXPECT_EQ(v.Targets.size(), 1u);  // real storage lists by itself
    return w_->Act(select(0));
  }
  // Prepares the current pass, releases it and confirms the restart; the card
  // comes back attached on "reconnect".
  View install(int pass) {
    SCOPED_TRACE("install pass " + std::to_string(pass));
    View v = w_->Act(act("prepare"));
    EXPECT_EQ(v.State, "camera") << v.Detail;
    EXPECT_EQ(v.Ejected, "ejected-os");
    v = w_->Act(act("camera", "", true));
    if (v.State == "shutter") v = w_->Act(act("shutter", "", true));
    EXPECT_EQ(v.State, "reconnect") << v.Detail;
    folder_->attached = true;
    return w_->Act(act("connect"));
  }
  void firstPassReady(const char* release = "V1.1.3", const char* screen = "review") {
    writePhoto(card_path(), "QM_0001.JPG", release, 0);
    w_ = folder();
    View v = toReview();
    ASSERT_EQ(v.State, screen) << v.Detail;
    w_->Act(act("fresh", "", true));
  }

  // A new empty card and no journal, for the next case of a table.
  void freshCard() {
    w_.reset();
    folder_.reset();
    std::filesystem::remove_all(card_path());
    std::filesystem::remove(journal_path());
    std::filesystem::create_directories(card_path());
  }

  std::unique_ptr<Service> w_;
};

}  // namespace qm::testing
