// Where the updater keeps its own files.
#pragma once

#include <string>

#include "base/error.h"

namespace qm::platform {

// The user's configuration directory as the system reports it: Linux
// $XDG_CONFIG_HOME when absolute, else $HOME/.config; Windows %APPDATA%
// (the roaming application-data folder). An error when none is known.
Result<std::string> UserConfigDir();

// The user's temporary folder: Linux $TMPDIR, else /tmp; Windows the
// system's temporary path. Never with a trailing separator.
std::string TempDir();

// `dir` joined with `name` by the system's separator.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace qm::platform
