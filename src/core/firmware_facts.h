// Sizes and digests of the packed firmware images, in manifest row order.
// Written at build time from the images actually packed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qm {

struct ImageFacts {
  std::int64_t Size;
  std::string_view SHA256;
};

extern const std::array<ImageFacts, 5> kImageFacts;

}  // namespace qm
