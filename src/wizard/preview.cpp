// Preview fixtures: every screen with fixed sample data, nothing touched.
#include <algorithm>

#include "core/passes.h"
#include "wizard/service.h"

namespace qm::wizard {

const std::vector<std::string>& Service::PreviewNames() {
  // The review screen of each pass that has a preview of its own comes
  // after the shutter test, in pass order.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out = {"welcome",  "start",  "select",    "review", "preparing",
                                    "prepared", "camera", "reconnect", "shutter"};
    for (const auto& p : kPasses) {
      if (!p.Preview.empty()) out.emplace_back(p.Preview);
    }
    out.insert(out.end(), {"complete", "guide", "resume", "error", "current", "recovery"});
    return out;
  }();
  return names;
}

Status Service::preview(const std::string& name) {
  const auto& names = PreviewNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    return fail(Error::plain("unknown preview state"));
  }
  nav_.view = ScreenNamed(name).value_or(Screen::review);  // a pass's own preview: review
  session_.State = std::string(state::review);
  session_.Completed = 0;
  session_.VerifiedPass = 0;
  if (name == "complete") session_.State = std::string(state::complete);
  session_.Pass = kFirstPass;
  if (name == "shutter" || name == "reconnect") session_.Pass = FirstPassWith(&PassFacts::ShutterTest);
  if (name == "complete") session_.Pass = kLastPass;
  if (const PassFacts* shown = PassPreviewed(name)) {
    nav_.view = Screen::review;
    session_.Pass = shown->Pass;
  }
  // Names as a real card has them, in no language: the screens around them
  // are in the page's, and the mode line marks the preview.
  const Target sample{.ID = "sample",
                      .Path = "/media/QUELLMARK",
                      .Label = "QUELLMARK",
                      .Device = "sdb1",
                      .Parent = "",
                      .FS = "FAT32",
                      .Capacity = 4000000000ULL,
                      .Available = 1200000000ULL,
                      .Unit = 32768,
                      .External = true,
                      .ReadOnly = false};
  card_.chosen = sample;
  card_.listed = {sample};
  // A camera on the oldest release: every pass is ahead.
  session_.Photo = Photo{"/media/QUELLMARK/DCIM/100QMARK/PHOTO_0042.JPG", std::string(kServedMake),
                         std::string(kServedModel), std::string(kReleaseOrder.front()), "", 0};
  card_.checked = true;
  card_.fresh = true;
  problem_.reset();
  if (name == "error") problem_ = Error::fault(FaultCode::space, "sample free-space error");
  return {};
}

}  // namespace qm::wizard
