// The complete set of fault codes. The page shows the catalogue text
// "error." + code; any error without a Fault shows as "unknown".
#pragma once

#include <array>
#include <string_view>

namespace qm::code {

inline constexpr std::string_view package = "package";
inline constexpr std::string_view photo = "photo";
inline constexpr std::string_view version = "version";
inline constexpr std::string_view target = "target";
inline constexpr std::string_view filesystem = "filesystem";
inline constexpr std::string_view space = "space";
inline constexpr std::string_view conflict = "conflict";
inline constexpr std::string_view copy = "copy";
inline constexpr std::string_view verify = "verify";
inline constexpr std::string_view session = "session";
inline constexpr std::string_view access = "access";
inline constexpr std::string_view eject = "eject";
inline constexpr std::string_view manual_eject = "manual_eject";
inline constexpr std::string_view scan_limit = "scan_limit";
inline constexpr std::string_view state = "state";
inline constexpr std::string_view unknown = "unknown";

// Every code the user interface must have a text for, "unknown" last.
inline constexpr std::array<std::string_view, 16> all = {
    package, photo, version, target, filesystem, space, conflict, copy,
    verify, session, access, eject, manual_eject, scan_limit, state, unknown};

}  // namespace qm::code

namespace qm::detail {
// Refusals of an action, shared by the engine and the wizard.
inline constexpr std::string_view action_unavailable = "action unavailable at current stage";
inline constexpr std::string_view inspection_only = "inspection only; no files written";
inline constexpr std::string_view read_only_preview = "read-only preview";
}  // namespace qm::detail
