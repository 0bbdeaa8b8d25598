// The report's destination when there is no save dialog: one file named on
// the command line, created or replaced, readable by its owner alone.
#pragma once

#include <string>

#include "base/error.h"

namespace qm::preview {

Status WriteReportFile(const std::string& path, const std::string& bytes);

}  // namespace qm::preview
