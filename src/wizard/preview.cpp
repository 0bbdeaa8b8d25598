// Preview fixtures: every screen with fixed sample data, nothing touched.
#include <algorithm>

#include "core/passes.h"
#include "wizard/service.h"

namespace qm::wizard {

const std::vector<std::string>& Service::PreviewNames() {
  static const std::vector<std::string> names = {"welcome",  "start",     "select",  "review", "preparing", "prepared",
                                                 "camera",   "reconnect", "shutter", "flash",  "misfire",   "latest",
                                                 "complete", "guide",     "resume",  "error",  "current",   "recovery"};
  return names;
}

Status Service::preview(const std::string& name) {
  const auto& names = PreviewNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    return fail(Error::plain("unknown preview state"));
  }
  nav_.view = ScreenNamed(name).value_or(Screen::review);  // "flash", "misfire", "latest": review
  session_.State = std::string(state::review);
  session_.Completed = 0;
  session_.VerifiedPass = 0;
  if (name == "complete") session_.State = std::string(state::complete);
  session_.Pass = kFirstPass;
  if (name == "shutter" || name == "reconnect") session_.Pass = FirstPassWith(&PassFacts::ShutterTest);
  if (name == "complete") session_.Pass = kLastPass;
  if (name == "latest") {
    nav_.view = Screen::review;
    session_.Pass = kLastPass;
  }
  if (name == "flash" || name == "misfire") {
    nav_.view = Screen::review;
    session_.Pass = name == "flash" ? kPasses[2].Pass : kPasses[3].Pass;  // two passes of one photo each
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
  session_.Photo = Photo{"/media/QUELLMARK/DCIM/100QMARK/PHOTO_0042.JPG", "Quellmark", "KV270", "V1.1.3", "", 0};
  card_.checked = true;
  card_.fresh = true;
  problem_.reset();
  if (name == "error") problem_ = Error::fault(FaultCode::space, "sample free-space error");
  return {};
}

}  // namespace qm::wizard
