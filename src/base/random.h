// Secrets of a run, from the system's generator of random bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qm {

// `count` random bytes from the system's generator.
Result<std::vector<std::uint8_t>> RandomBytes(std::size_t count);

// `count` random bytes from the system's generator, as lower-case hex.
Result<std::string> RandomHex(std::size_t count);

// True when `a` and `b` are equal, in a time that does not depend on where
// they differ (for comparing a secret that a caller sent).
bool EqualInConstantTime(std::string_view a, std::string_view b);

}  // namespace qm
