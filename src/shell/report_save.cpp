#include "shell/report_save.h"

#include "base/report_file.h"

namespace qm::shell {

Result<wizard::SaveOutcome> SaveReportThrough(const ReportPathChooser& choose, const std::string& bytes,
                                              const std::string& prompt) {
  auto chosen = choose(prompt);
  if (!chosen) return fail(chosen.error());
  if (!chosen->has_value()) return wizard::SaveOutcome::cancelled;
  QM_TRY(WriteReportFile(**chosen, bytes));
  return wizard::SaveOutcome::saved;
}

}  // namespace qm::shell
