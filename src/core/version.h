// Build identity, reported by -version, the wizard and the journal, and the
// product's name that titles the window and the version line.
#pragma once

#include <string_view>

namespace qm {

inline constexpr std::string_view kProductName = "Quellmark Firmware Updater";
inline constexpr std::string_view kToolVersion = "0.3.4";
inline constexpr std::string_view kBuildDate = "20261103";

}  // namespace qm
