// The sample photos of the simulated camera: a small baseline JPEG whose
// EXIF block (right after the start-of-image marker) names the make, model
// and firmware release.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qm::simulator {

// The encoder's output for the sample picture: 32 by 24 pixels of red 210,
// green 190, blue 150, baseline at quality 75, starting with the encoder's
// own FF D8. It is the same for every photo, so a build without the encoder
// carries these bytes made by a host tool (sample_jpeg_windows.cpp).
std::vector<std::uint8_t> EncodedSample();

Result<std::vector<std::uint8_t>> sampleJPEGFor(std::string_view make, std::string_view model,
                                                std::string_view release);

}  // namespace qm::simulator
