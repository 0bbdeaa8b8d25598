// The report-save routine of a window whose save dialog is the system's own:
// a chosen path gets the report written whole (0600), a cancelled dialog
// writes nothing and is neither success nor error, a failed dialog is its
// error.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "shell/window_place.h"
#include "wizard/service.h"

namespace qm::shell {

inline constexpr std::string_view kReportFileName = "Quellmark-update-report.json";

// The dialog: the chosen path, none when the user cancelled, or its error.
using ReportPathChooser = std::function<Result<std::optional<std::string>>(const std::string& prompt)>;

// The folder the save dialog opens in: the first of `candidates` (the
// user's documents, then downloads, then home) that is a folder; empty when
// none is, and the dialog then opens where the system chooses. Never the
// folder the program was started from.
std::string ReportFolder(const std::vector<std::string>& candidates);

Result<wizard::SaveOutcome> SaveReportThrough(const ReportPathChooser& choose, const std::string& bytes,
                                              const std::string& prompt);

// The system's save dialog (Windows): proposes kReportFileName, one filter
// "JSON" (*.json) whose extension is the default, folders may be created,
// replacing a file is confirmed. Shown above every other window, as the
// updater has no window of its own to hold it, centred on `over` (in the
// screen's pixels: shell/window_place.h DialogOwnerPlace); waits for the
// user.
Result<std::optional<std::string>> ChooseReportPath(const std::string& prompt, const ScreenRect& over);

}  // namespace qm::shell
