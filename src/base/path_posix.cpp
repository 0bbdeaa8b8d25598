// POSIX path rules: "/" is the only separator and there are no volume names.
#include "base/path.h"

namespace qm::detail {

bool IsSeparator(char c) { return c == '/'; }

std::size_t VolumeLength(std::string_view) { return 0; }

}  // namespace qm::detail
