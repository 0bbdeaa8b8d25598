// The sample photos of the simulated camera: a small baseline JPEG whose
// EXIF block (right after the start-of-image marker) names the make, model
// and firmware release.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qm::simulator {

Result<std::vector<std::uint8_t>> sampleJPEGFor(std::string_view make, std::string_view model,
                                                std::string_view release);

}  // namespace qm::simulator
