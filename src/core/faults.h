// Texts of refused actions, shared by the engine and the wizard. The fault
// codes themselves are FaultCode (base/error.h).
#pragma once

#include <string_view>

namespace qm::detail {
// Refusals of an action, shared by the engine and the wizard.
inline constexpr std::string_view action_unavailable = "action unavailable at current stage";
inline constexpr std::string_view inspection_only = "inspection only; no files written";
inline constexpr std::string_view read_only_preview = "read-only preview";
}  // namespace qm::detail
