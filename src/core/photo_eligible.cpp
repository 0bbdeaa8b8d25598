#include <string_view>

#include "base/ascii.h"
#include "core/firmware.h"
#include "core/photo.h"

namespace qm {
namespace {

// Compares `s` (UTF-8) with the ASCII `want` under simple Unicode case
// folding.
bool equalFoldASCII(std::string_view s, std::string_view want) { return FoldName(s) == AsciiLowered(want); }

}  // namespace

bool FromServedCamera(const Photo& p) { return equalFoldASCII(p.Make, kServedMake) && p.Model == kServedModel; }

bool Eligible(const Photo& p) { return FromServedCamera(p) && StartingPass(p.Software).has_value(); }

}  // namespace qm
