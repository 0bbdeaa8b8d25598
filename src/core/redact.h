// Error texts made fit for the update report: what went wrong stays, where
// and whose does not. Every given name (the card's path, identity or device,
// the photo's or the journal's path) becomes "[redacted]", longest first so
// that a path is not half cut by a shorter name inside it; then every other
// absolute path (a word, or a quoted text, that begins with "/", with a drive
// such as "D:\" or with "\\server") becomes "[path]". Words with a slash
// inside, such as "Input/output", are not paths and stay.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qm {

inline constexpr std::string_view kRedactedName = "[redacted]";
inline constexpr std::string_view kRedactedPath = "[path]";

std::string RedactDetail(std::string_view text, std::span<const std::string> names);

}  // namespace qm
