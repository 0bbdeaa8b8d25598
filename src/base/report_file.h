// The update report's file, written where the user chose.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qm {

// Writes `bytes` as the file at `path`, readable by its owner alone (0600):
// a new file, or the whole content of an existing one replaced. The bytes
// go to a new file beside it first, which then takes the name in one step,
// so a failure leaves the old file as it was. A symbolic link at `path` is
// neither followed nor replaced, and anything but a regular file is left
// alone: both are errors.
Status WriteReportFile(const std::string& path, std::string_view bytes);

}  // namespace qm
