#include "updater/start_failure.h"

#include "i18n/catalog.h"
#include "updater/startup.h"
#include "webviewcheck/webviewcheck.h"

namespace qm::updater {

ShownMessage StartFailureMessage(const Error& error, const AssetTree& assets, std::string_view locale,
                                 unsigned uiLanguage) {
  ShownMessage raw{"Quellmark", error.text()};
  if (!HeldByAnotherUpdater(error)) return raw;
  auto catalog = i18n::Load(assets);
  if (!catalog) return raw;
  const bool chinese = webviewcheck::chooseLanguage(locale, uiLanguage) == webviewcheck::Language::chinese;
  catalog->Locale = std::string(chinese ? i18n::kChinese : i18n::kEnglish);
  return {catalog->Text("locked.title"), catalog->Text("locked")};
}

}  // namespace qm::updater
