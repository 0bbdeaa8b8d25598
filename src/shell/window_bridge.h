// The desktop window's side of the page's bridge. Nothing here touches GTK,
// so it is tested without a display.
//
// Files: the front-end tree as every host serves it (shell/files.h), and the
// page runtime module at "/shell/runtime.js".
//
// Calls: the runtime module posts one JSON text {"name": ..., "args": [...]}
// per call. Bound names of the wizard go to its bridge (wizard/bridge.h);
// "window." names are the window operations, which the shell carries out
// itself on its main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/asset_tree.h"
#include "base/error.h"
#include "base/json_read.h"
#include "shell/files.h"

namespace qm::shell {

inline constexpr std::string_view kRuntimePath = "/shell/runtime.js";
inline constexpr std::string_view kHandlerName = "quellmark";

// The window's answer to a request for `path`: the runtime module, or the file.
Served ServeWindow(const AssetTree& files, std::string_view path);

// The runtime module's source.
std::string_view RuntimeModule();

struct Message {
  std::string name;
  JsonNode args;  // the list of arguments, read once with the message
};

// Reads the runtime module's message text.
Result<Message> ParseMessage(std::string_view text);

// True for the window operations handled by the shell itself.
bool IsWindowOperation(const Message& m);

// The user's languages from the process environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), as language tags such as "zh-CN", most wanted first;
// "C" and "POSIX" are no language. `names` is the system's list of locale
// names in that order.
std::vector<std::string> LanguageTags(const std::vector<std::string>& names);

}  // namespace qm::shell
