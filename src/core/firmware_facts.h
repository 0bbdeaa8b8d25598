// Sizes and digests of the packed firmware images, one per manifest row.
// Written at build time from the images actually packed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/manifest_rows.h"

namespace qm {

struct ImageFacts {
  std::int64_t Size;
  std::string_view SHA256;
};

extern const std::array<ImageFacts, kManifestRows.size()> kImageFacts;

}  // namespace qm
