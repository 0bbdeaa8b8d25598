// The window of the run, once it exists. The wizard gets its report-save and
// quit routines before the window is built (the window needs the wizard), so
// those routines look the window up each time they are called. Shared by the
// per-system halves of the run; W is the system's window type.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "wizard/service.h"

namespace qm::updater {

template <class W>
class PublishedWindow {
 public:
  void publish(std::shared_ptr<W> w) {
    std::lock_guard lock(mu_);
    window_ = std::move(w);
  }

  std::shared_ptr<W> get() const {
    std::lock_guard lock(mu_);
    return window_;
  }

  // The wizard's routines, reaching whatever window is published then.
  void lend(wizard::Options& options) {
    options.SaveReport = [this](const std::string& bytes,
                                const wizard::SaveDialogText& dialog) -> Result<wizard::SaveOutcome> {
      const auto w = get();
      if (!w) return fail(Error::plain("report dialog: no window"));
      return w->SaveReport(bytes, dialog);
    };
    options.Quit = [this] {
      if (const auto w = get()) w->Quit();
    };
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<W> window_;
};

}  // namespace qm::updater
