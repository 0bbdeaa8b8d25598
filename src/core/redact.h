// Error texts made fit for the update report: what went wrong stays, where
// and whose does not. Every path the error marked where it was made
// (ErrorText) goes whole: "[redacted]" for one of the given names (the
// card's path, the photo's, the journal's), "[path]" for any other. Then
// every given name still in the text (the card's identity, device or label)
// becomes "[redacted]", longest first so that a name is not half cut by a
// shorter one inside it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qm {

inline constexpr std::string_view kRedactedName = "[redacted]";
inline constexpr std::string_view kRedactedPath = "[path]";

std::string RedactDetail(const Error& error, std::span<const std::string> names);

}  // namespace qm
