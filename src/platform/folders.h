// Where the updater keeps its own files.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qm::platform {

// The user's configuration directory as the system reports it: Linux
// $XDG_CONFIG_HOME when absolute, else $HOME/.config; Windows %APPDATA%
// (the roaming application-data folder). An error when none is known.
Result<std::string> UserConfigDir();

// The user's temporary folder: Linux $TMPDIR, else /tmp; Windows the
// system's temporary path. Never with a trailing separator.
std::string TempDir();

// Refuses `dir` unless it is a folder, not a link, that this user owns and
// no other user may write to: a folder of a fixed name in a shared place
// (the temporary folder) may have been made, or opened up, by someone else
// to receive this user's files. `what` names the folder in the error.
// Windows: a folder that is no reparse point (its temporary folder is the
// user's own).
Status CheckPrivateFolder(const std::string& dir, std::string_view what);

}  // namespace qm::platform
