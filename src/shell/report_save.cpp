/*
 * Picks the save dialog's starting folder and turns a chooser's answer into an outcome: an error
 * passes through, no path means cancelled with nothing written, and a path gets the bytes.
 */
#include "shell/report_save.h"

#include "base/fs.h"
#include "base/report_file.h"

namespace qm::shell {

std::string ReportFolder(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    // An empty entry is a known folder that the system did not give.
    if (c.empty()) continue;
    if (auto info = StatPath(c); info && info->directory()) return c;
  }
  return {};
}

Result<wizard::SaveOutcome> SaveReportThrough(const ReportPathChooser& choose, const std::string& bytes,
                                              const std::string& prompt) {
  auto chosen = choose(prompt);
  if (!chosen) return fail(chosen.error());
  if (!chosen->has_value()) return wizard::SaveOutcome::cancelled;
  QM_TRY(WriteReportFile(**chosen, bytes));
  return wizard::SaveOutcome::saved;
}

}  // namespace qm::shell
