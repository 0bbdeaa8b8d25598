/*
 * Builds the title and text of a start-up box. Most errors are shown as their raw text under the
 * product title. The error for a lock held by another updater, and the message shown while waiting
 * for one, use catalogue strings instead, in the language that the runtime check's dialog would
 * use.
 */
#include "updater/start_failure.h"

#include "i18n/catalog.h"
#include "updater/startup.h"
#include "webviewcheck/webviewcheck.h"

namespace qm::updater {

namespace {

// The catalogue's title and text in the language the runtime check would
// choose for its dialog; `fallback` where the catalogue cannot be read.
ShownMessage inUsersLanguage(std::string_view title, std::string_view text, const AssetTree& assets,
                             std::string_view locale, unsigned uiLanguage, ShownMessage fallback) {
  auto catalog = i18n::Load(assets);
  // A catalogue that cannot be loaded falls back to the caller's message, which is the raw error
  // text or the fixed English wait sentence.
  if (!catalog) return fallback;
  // chooseLanguage gives only Chinese or English, so the catalogue's locale is one of the two
  // languages it is known to hold.
  const bool chinese = webviewcheck::chooseLanguage(locale, uiLanguage) == webviewcheck::Language::chinese;
  catalog->Locale = std::string(chinese ? i18n::kChinese : i18n::kEnglish);
  return {catalog->Text(title), catalog->Text(text)};
}

}  // namespace

ShownMessage StartFailureMessage(const Error& error, const AssetTree& assets, std::string_view locale,
                                 unsigned uiLanguage) {
  ShownMessage raw{"Quellmark", error.text()};
  if (!HeldByAnotherUpdater(error)) return raw;
  // "locked.title" and "locked" are catalogue keys looked up by Text, not the text that is shown.
  return inUsersLanguage("locked.title", "locked", assets, locale, uiLanguage, raw);
}

ShownMessage WaitMessage(const AssetTree& assets, std::string_view locale, unsigned uiLanguage) {
  return inUsersLanguage("app.title", "locked.wait", assets, locale, uiLanguage,
                         {"Quellmark", "Another updater is finishing its step; this one starts when it ends."});
}

}  // namespace qm::updater
