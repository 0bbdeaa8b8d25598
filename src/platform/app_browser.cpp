/*
 * Picks the browser executable from the App Paths values a BrowserLookup supplies, so the
 * preference rule runs apart from the registry.
 */
#include "platform/app_browser.h"

namespace qm::platform {
namespace {

// Registered paths are often written in quotes, sometimes with blanks around.
std::string unquoted(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

}  // namespace

std::optional<std::string> FindBrowser(const BrowserLookup& lookup) {
  for (std::string_view program : kBrowserPrograms) {
    // Programs form the outer loop, so a machine-wide Edge wins over a per-user Chrome, and an
    // entry whose file is gone is skipped.
    for (Hive hive : {Hive::currentUser, Hive::localMachine}) {
      const auto value = lookup.appPath(hive, program);
      if (!value) continue;
      std::string path = unquoted(*value);
      if (!path.empty() && lookup.isFile(path)) return path;
    }
  }
  return std::nullopt;
}

}  // namespace qm::platform
