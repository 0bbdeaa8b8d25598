/*
 * Checks for the browser runtime that the window needs and, when it is missing, asks in English or
 * Chinese whether to open its download page. Ensure returns true only when the runtime is
 * installed; after the dialog it always returns false.
 */
#include "webviewcheck/webviewcheck.h"

#include "i18n/catalog.h"

namespace qm::webviewcheck {
namespace {

constexpr std::string_view kEnglishPrompt =
    "Microsoft Edge (or Google Chrome) is required: Quellmark opens its window in it.\n\n"
    "Select Yes to open Microsoft’s download page for Microsoft Edge. Install it, then reopen Quellmark.\n\n"
    "Select No to close. No camera files have been changed.";

constexpr std::string_view kChinesePrompt =
    "需要 Microsoft Edge（或 Google Chrome）：Quellmark 在其中打开窗口。\n\n"
    "选择“是”打开微软官方的 Microsoft Edge 下载页面。安装后，请重新打开 Quellmark。\n\n"
    "选择“否”关闭。尚未更改相机文件。";

}  // namespace

Language chooseLanguage(std::string_view locale, unsigned uiLanguage) {
  if (locale == i18n::kChinese) return Language::chinese;
  // An explicit non-Chinese locale wins over a Chinese system. Only the low ten bits of uiLanguage
  // are compared with kLangChinese.
  if (locale.empty() && (uiLanguage & 0x3FF) == kLangChinese) return Language::chinese;
  return Language::english;
}

std::string_view promptText(Language language) {
  return language == Language::chinese ? kChinesePrompt : kEnglishPrompt;
}

std::string noticeText() {
  std::string text = "Download Microsoft Edge from:\n\n";
  text += kDownloadPage;
  return text;
}

bool Ensure(const std::string& locale, const System& system) {
  if (system.installed()) return true;
  const Language language = chooseLanguage(locale, system.uiLanguage());
  if (system.messageBox(promptText(language), kPromptFlags) != kIdYes) return false;
  // A shellOpen result at or below kShellFailureMax counts as a failure, and the download address
  // is then shown in a second box for the user to open by hand.
  if (system.shellOpen(kDownloadPage) <= kShellFailureMax) system.messageBox(noticeText(), kNoticeFlags);
  return false;
}

bool Ensure(const std::string& locale) { return Ensure(locale, realSystem()); }

}  // namespace qm::webviewcheck
