// What the window shell serves to its page and how a page call reaches the
// wizard. Nothing here touches GTK, so it is tested without a display.
//
// Files: the front-end tree under its own paths, "/" as index.html, and the
// page runtime module at "/shell/runtime.js". A missing file is a 404 with a
// plain-text body, never a failed request.
//
// Calls: the runtime module posts one JSON text {"name": ..., "args": [...]}
// per call. Names of the wizard ("quellmark/updater/internal/wizard.Service."
// + Snapshot, Act or CancelScan) run against the service and answer JSON
// text; "window." names are the window operations, which the shell carries
// out itself on its main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/asset_tree.h"
#include "base/error.h"
#include "wizard/service.h"

namespace qm::shell {

inline constexpr std::string_view kServicePrefix = "quellmark/updater/internal/wizard.Service.";
inline constexpr std::string_view kRuntimePath = "/shell/runtime.js";
inline constexpr std::string_view kHandlerName = "quellmark";

struct Served {
  int status = 200;
  std::string contentType;
  Blob body;
};

// The answer to a request for `path` (the URI's path, starting with "/").
Served Serve(const AssetTree& files, std::string_view path);

// The Content-Type for a file name, by its extension.
std::string ContentTypeFor(std::string_view path);

// The runtime module's source.
std::string_view RuntimeModule();

struct Message {
  std::string name;
  std::string args;  // the JSON array of arguments, as text
};

// Reads the runtime module's message text.
Result<Message> ParseMessage(std::string_view text);

// True for the window operations handled by the shell itself.
bool IsWindowOperation(const Message& m);

// Runs a wizard call; the result is the JSON text the page's promise gets.
// An unknown name or malformed arguments are errors (the promise rejects).
Result<std::string> CallService(wizard::Service& service, const Message& m);

// The user's languages from the process environment (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG), as language tags such as "zh-CN", most wanted first;
// "C" and "POSIX" are no language. `names` is the system's list of locale
// names in that order.
std::vector<std::string> LanguageTags(const std::vector<std::string>& names);

}  // namespace qm::shell
