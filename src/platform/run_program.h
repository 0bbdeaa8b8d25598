// Runs a helper program hidden and collects what it prints. Standard output
// and standard error share one pipe, so the text keeps the order in which
// the program wrote it. The program is killed when the limit passes or the
// caller's context ends; nothing it started outlives the call.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace qm::platform {

inline constexpr std::chrono::seconds kRunLimit{20};
// A runaway program is stopped once it has printed this much.
inline constexpr std::size_t kRunOutputLimit = 16u << 20;

// Runs `exe` (a full path, never looked up) with `args`, standard input
// empty. Returns the collected output after a zero exit status. Any other
// end (not started, killed at the limit or on cancellation, a non-zero
// status) is the fault "access" whose detail is the output collected so
// far, ": " and the reason, e.g. "exit status 1".
Result<std::string> Run(const Context& ctx, const std::string& exe, const std::vector<std::string>& args,
                        Context::Clock::duration limit = kRunLimit);

}  // namespace qm::platform
