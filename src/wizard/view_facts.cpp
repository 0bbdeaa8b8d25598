// The facts of the view that follow from the rules of the update: the steps
// as the guide numbers them, where a recorded update continues, how the card
// was released, what a problem found. The page draws them and keeps no rule
// of its own.
#include "core/card.h"
#include "core/passes.h"
#include "core/photo.h"
#include "i18n/catalog.h"
#include "wizard/service_impl.h"

namespace qm::wizard {

bool ServiceImpl::underWay() const {
  return session_.State != state::complete && (session_.Completed > 0 || !firstWrite());
}

void ServiceImpl::describeUpdate(View& v) const {
  v.UnderWay = underWay();
  v.PhotoUsable = Eligible(session_.Photo);
  v.ReleasedByUpdater = ejected_ == kEjectedByOS || ejected_ == kEjectedBySimulator;
  v.LatestRelease = std::string(kLatestRelease);
  v.ResumeStep = resumeStep();
  for (std::size_t i = 0; i < i18n::kLanguages.size(); ++i) {
    v.Languages.push_back({std::string(i18n::kLanguages[i]), std::string(i18n::kLanguageNames[i])});
  }
  for (auto tag : i18n::kChineseBrowserTags) v.BrowserLocales.emplace(tag, i18n::kChinese);

  const UpdateProgress progress = session_.UpdateProgress();
  if (progress.Total <= 0) return;  // no photo of this camera, or nothing left to install
  const int first = session_.FirstPass();
  const bool complete = session_.State == state::complete;
  // The pass the progress names: the one at hand, or one installed whose
  // check (the shutter test, a photo) is still to come.
  const int at = complete ? kLastPass : first + progress.Current - 1;
  const bool installed = !complete && session_.Completed >= at;
  const int unconfirmed = release_.mismatch ? session_.Completed : release_.unconfirmed;
  const auto status = [&](int pass) -> std::string_view {
    if (pass < first) return "earlier";
    if (pass == unconfirmed) return "unconfirmed";
    if (complete || pass < at) return "done";
    if (pass == at) return installed ? "awaiting" : "current";
    return "next";
  };
  for (const PassFacts& pass : kPasses) {
    v.Steps.push_back({pass.Pass, std::string(pass.Release), std::string(status(pass.Pass))});
  }
  v.StepAt = at;
}

// The title of the screen that "resume" leads to. A recorded update back at
// the checklist continues with choosing its card, once anything is done.
std::string ServiceImpl::resumeStep() const {
  const std::string& s = session_.State;
  if (s == state::start) return underWay() ? "select.title" : "start.title";
  if (s == state::select || s == state::review || s == state::preparing) return "select.title";
  if (s == state::prepared) return "eject.title";
  if (s == state::ejected || s == state::camera) return "camera.title";
  if (s == state::shutter) return "shutter.title";
  if (s == state::reconnect) return "reconnect.title";
  return "";
}

void ServiceImpl::describeProblem(View& v) const {
  if (!problem_) return;
  const Fault* fault = problem_->findFault();
  if (fault == nullptr) return;
  if (fault->Code == FaultCode::filesystem) v.FoundFS = fault->Detail;
  if (fault->Code == FaultCode::space) {
    if (auto space = ReadSpaceDetail(fault->Detail)) {
      v.SpaceRequired = space->Required;
      v.SpaceAvailable = space->Available;
    }
  }
  v.WrongCard = fault->Code == FaultCode::target && fault->Detail == kDifferentCard;
  if (fault->Code == FaultCode::access && fault->Detail == kNoReportDialog && v.Cause.empty()) {
    v.Cause = "report.unavailable";
  }
}

}  // namespace qm::wizard
