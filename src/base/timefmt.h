// RFC 3339 timestamps in UTC with up to nine fraction digits, trailing
// zeros dropped ("2026-12-15T02:44:29.5Z").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

using Timestamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

std::string FormatRFC3339(Timestamp t);
// Accepts "Z" or a numeric offset ("+01:00"), converted to UTC. Returns
// nothing for malformed text or a time outside the representable range.
std::optional<Timestamp> ParseRFC3339(std::string_view text);

}  // namespace qm
