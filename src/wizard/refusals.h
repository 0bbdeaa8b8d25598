// The details of a refused action, the fault "state" that the wizard
// answers when an action may not run now or here.
#pragma once

#include <string_view>

namespace qm::wizard {

inline constexpr std::string_view kActionUnavailable = "action unavailable at current stage";
inline constexpr std::string_view kInspectionOnly = "inspection only; no files written";
inline constexpr std::string_view kReadOnlyPreview = "read-only preview";

}  // namespace qm::wizard
