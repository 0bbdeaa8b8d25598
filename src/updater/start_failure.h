// What the user is shown when start-up cannot go on. The error's own text
// always goes to standard error; the box carries it too, except where a
// plain sentence in the user's language serves better: a second copy of the
// updater gets a titled message, in the language the web view runtime check
// would choose for its dialog.
#pragma once

#include <string>
#include <string_view>

#include "base/asset_tree.h"
#include "base/error.h"

namespace qm::updater {

struct ShownMessage {
  std::string title;
  std::string text;
};

// `locale` is the -locale option; `uiLanguage` the system's interface
// language as the runtime check reads it.
ShownMessage StartFailureMessage(const Error& error, const AssetTree& assets, std::string_view locale,
                                 unsigned uiLanguage);

// What a second start says while it waits for the updater finishing its
// step, in the same language.
ShownMessage WaitMessage(const AssetTree& assets, std::string_view locale, unsigned uiLanguage);

}  // namespace qm::updater
