// The facts the view carries so that the page keeps no rule of the update:
// the steps as the guide numbers them, where a recorded update continues,
// how the card was released, what a problem found.
#include <gtest/gtest.h>

#include "core/card.h"
#include "result_assert.h"
#include "wizard_fixture.h"

namespace qm::testing {
namespace {

// The steps' statuses, one letter each: Earlier, Done, Awaiting its check,
// Unconfirmed, Current, Next.
std::string statuses(const View& v) {
  std::string out;
  for (const auto& s : v.Steps) out += s.Status == "awaiting" ? 'A' : static_cast<char>(std::toupper(s.Status[0]));
  return out;
}

View toReview(Service& w) {
  w.Act(act("begin"));
  w.Act(startConfirmed());
  w.Act(act("connect"));
  View v = w.Act(select(0));
  w.Act(act("fresh", "", true));
  return v;
}

TEST_F(WizardTest, StepsAreNumberedAsTheGuideNumbersThemThroughAWholeUpdate) {
  auto w = demo();
  View v = toReview(*w);
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(statuses(v), "CNNNN");
  EXPECT_EQ(v.StepAt, 1);
  ASSERT_EQ(v.Steps.size(), 5u);
  EXPECT_EQ(v.Steps[2].Release, "V1.2.0");
  v = w->Act(act("prepare"));
  v = w->Act(act("camera", "", true));
  ASSERT_EQ(v.State, "reconnect");
  EXPECT_EQ(statuses(v), "DCNNN");  // no photo between the two V1.1.6A passes
  v = w->Act(act("connect"));
  v = w->Act(select(0));
  v = w->Act(act("prepare"));
  EXPECT_EQ(statuses(v), "DCNNN");
  // The second V1.1.6A pass is installed once the camera restarted, and stays
  // so, waiting for its check, from the shutter test to the photo after it.
  v = w->Act(act("camera", "", true));
  ASSERT_EQ(v.State, "shutter");
  EXPECT_EQ(statuses(v), "DANNN");
  EXPECT_EQ(v.StepAt, 2);
  v = w->Act(act("shutter", "", true));
  ASSERT_EQ(v.State, "reconnect");
  EXPECT_EQ(statuses(v), "DANNN");
  EXPECT_EQ(v.StepAt, 2);
  v = w->Act(act("connect"));
  v = w->Act(select(0));
  ASSERT_EQ(v.State, "review") << v.Detail;
  EXPECT_EQ(statuses(v), "DDCNN");
  EXPECT_EQ(v.StepAt, 3);
}

TEST_F(WizardTest, ACameraPartWayAlongShowsTheUpdatesItHadAsEarlier) {
  struct Case {
    const char* release;
    const char* steps;
    int at;
  };
  for (const Case& c : {Case{"V1.2.0", "EEECN", 4}, Case{"V1.2.1D", "EEEEC", 5}, Case{"V1.1.6A", "EECNN", 3}}) {
    SCOPED_TRACE(c.release);
    TestDir own;
    SetTempDir(own.path());
    auto w = demo(c.release);
    const View v = toReview(*w);
    ASSERT_EQ(v.State, "review") << v.Detail;
    EXPECT_EQ(statuses(v), c.steps);
    EXPECT_EQ(v.StepAt, c.at);
  }
}

TEST_F(WizardTest, BackToTheChecklistInTheMiddleOfAnUpdateKeepsItUnderWay) {
  auto w = demo();
  View v = toReview(*w);
  EXPECT_FALSE(v.UnderWay);
  w->Act(act("back"));
  v = w->Act(act("back"));
  ASSERT_EQ(v.State, "start");
  EXPECT_FALSE(v.UnderWay);  // nothing written yet: the checklist starts the update
  EXPECT_EQ(v.ResumeStep, "start.title");

  w->Act(startConfirmed());
  w->Act(act("connect"));
  w->Act(select(0));
  w->Act(act("fresh", "", true));
  w->Act(act("prepare"));
  v = w->Act(act("camera", "", true));
  ASSERT_EQ(v.State, "reconnect");
  w->Act(act("connect"));
  w->Act(select(0));
  w->Act(act("back"));
  v = w->Act(act("back"));
  ASSERT_EQ(v.State, "start");
  EXPECT_TRUE(v.UnderWay);
  EXPECT_EQ(statuses(v), "DCNNN");
  // The recorded update continues with choosing its card, not at the checklist.
  EXPECT_EQ(v.ResumeStep, "select.title");
  w.reset();
  auto again = make([&] {
    wizard::Options o;
    o.Storage = camera_;
    o.Journal = camera_->Journal();
    return o;
  }());
  v = again->Act(act("begin"));
  ASSERT_EQ(v.State, "resume");
  EXPECT_EQ(v.ResumeStep, "select.title");
  EXPECT_EQ(v.StepAt, 2);
}

TEST_F(WizardTest, AReleaseByTheUpdaterAndTheLanguagesAreFactsOfTheView) {
  auto w = demo();
  toReview(*w);
  View v = w->Act(act("prepare"));
  ASSERT_EQ(v.State, "camera");
  EXPECT_TRUE(v.ReleasedByUpdater);
  EXPECT_EQ(v.LatestRelease, "V1.2.4");
  ASSERT_EQ(v.Languages.size(), 2u);
  EXPECT_EQ(v.Languages[1].Locale, "zh-Hans");
  EXPECT_EQ(v.Languages[1].Name, "简体中文");
  EXPECT_EQ(v.BrowserLocales.at("zh-cn"), "zh-Hans");
  EXPECT_FALSE(v.BrowserLocales.contains("zh-tw"));
}

TEST_F(WizardTest, AReportWithoutADialogIsNamedAsItsCause) {
  auto w = folder();
  w->Act(act("begin"));
  const View v = carry(*w, act("report"));
  ASSERT_EQ(v.State, "error");
  EXPECT_EQ(v.Cause, "report.unavailable");
  EXPECT_FALSE(v.WrongCard);
  EXPECT_EQ(v.SpaceRequired, 0u);
}

TEST(SpaceDetail, TheFiguresComeBackFromTheDetailAndNothingElseReadsAsOne) {
  const SpaceShortfall s{1048576, 3407872};
  EXPECT_EQ(SpaceDetail(s), "available=1048576 required=3407872");
  const auto back = ReadSpaceDetail(SpaceDetail(s));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Available, s.Available);
  EXPECT_EQ(back->Required, s.Required);
  for (std::string_view bad : {"", "available=1 required=", "available=x required=2", "available=1 required=2 more",
                               "required=2 available=1", "invalid allocation unit"}) {
    EXPECT_FALSE(ReadSpaceDetail(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace qm::testing
