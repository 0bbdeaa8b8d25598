// The report file written after the user picked its place.
#pragma once

#include <string>

#include "base/error.h"

namespace qm::shell {

// Creates the file at `path` with permission bits 0600, or replaces the
// content of an existing one, and writes `bytes`. Returns the first error of
// open, write or close.
Status WriteReportFile(const std::string& path, const std::string& bytes);

}  // namespace qm::shell
