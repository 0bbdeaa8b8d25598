/*
 * Turns the -locale flag into the browser's language tag and puts that tag ahead of the user's
 * languages, leaving out the user's own copy of it.
 */
#include "updater/page_language.h"

#include "i18n/catalog.h"

namespace qm::updater {

std::vector<std::string> PageLanguages(std::string_view locale_flag, const std::vector<std::string>& user) {
  if (locale_flag.empty()) return user;
  std::vector<std::string> languages = {BrowserLanguage(locale_flag)};
  for (const auto& tag : user) {
    // Only an exact match is dropped: a Chinese locale with user {"en-US","de"} gives
    // {"zh-CN","en-US","de"}.
    if (tag != languages.front()) languages.push_back(tag);
  }
  return languages;
}

std::string BrowserLanguage(std::string_view locale_flag) {
  if (locale_flag.empty()) return {};
  return i18n::NearestLocale(locale_flag) == i18n::kChinese ? "zh-CN" : "en-US";
}

}  // namespace qm::updater
