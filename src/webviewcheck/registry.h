// The real registry reader behind `installed()` on Windows (there is no
// registry on Linux, and nothing there calls it).
#pragma once

#include "webviewcheck/webviewcheck.h"

namespace qm::webviewcheck {

// Opens the runtime's client key in `place` for querying values only and
// reads its "pv" value. A key that cannot be opened or a missing value is
// `missing`; a value of any type but REG_SZ is `notString`.
Reading readRegistry(Place place);

}  // namespace qm::webviewcheck
