// The firmware package's images, one row each in manifest order: the name
// an image gets in the card's root, its path in the packed asset tree, and
// the size of the stand-in image the build generates when it packs no real
// ones. This is the one list of the images: the library (core/firmware.cpp),
// the stand-in generator and the manifest writer (assets/tools) include it,
// and cmake/PackedTrees.cmake reads the paths from it, so a row stays on
// one line. Plain data only, so that the host tools can include it alone.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qm {

struct ManifestEntry {
  std::string_view Name;
  std::string_view Source;
  std::int64_t StandInSize;
};

// Where the images lie in the packed asset tree.
inline constexpr std::string_view kFirmwareFolder = "firmware/";

// clang-format off
inline constexpr auto kManifestRows = std::to_array<ManifestEntry>({
    {"FW_K7Q2.bin", "firmware/kill-lag/FW_K7Q2.bin", 3303344},
    {"BT40713C.bin", "firmware/kill-lag/BT40713C.bin", 32768},
    {"FW_K7Q2.bin", "firmware/flash-wb/FW_K7Q2.bin", 3303088},
    {"FW_K7Q2.bin", "firmware/misfire/FW_K7Q2.bin", 3304240},
    {"FW_K7Q2.bin", "firmware/latest/FW_K7Q2.bin", 3306096},
});
// clang-format on

}  // namespace qm
