// The language of the page's first screen. The page shows the language last
// picked in it and otherwise the browser's own; a -locale becomes the
// browser's language, so that it decides the first screen (as it decides the
// runtime check's dialog) while a language picked in the page still wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::updater {

// The browser's language (Windows: its language switch) for the language
// that -locale names, read as the wizard reads it: "zh-CN" for Simplified
// Chinese, "en-US" for English; empty without -locale.
std::string BrowserLanguage(std::string_view locale_flag);

// The languages handed to the web view (Linux): without -locale the user's
// own; with it, BrowserLanguage first and the user's others after it.
std::vector<std::string> PageLanguages(std::string_view locale_flag, const std::vector<std::string>& user);

}  // namespace qm::updater
