#include "webviewcheck/webviewcheck.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "i18n/catalog.h"

namespace qm::webviewcheck {
namespace {

// One part of a version: an unsigned decimal that fits in 32 bits. Only
// ASCII digits count, so no sign, blank, hex prefix or other script's digit.
std::optional<std::uint32_t> versionPart(std::string_view part) {
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Leading zeros are allowed, so the length alone cannot bound the value.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

constexpr std::string_view kEnglishPrompt =
    "Microsoft Edge WebView2 Runtime is required.\n\n"
    "Select Yes to open Microsoft’s download page. Install the Evergreen Runtime, then reopen Quellmark.\n\n"
    "Select No to close. No camera files have been changed.";

constexpr std::string_view kChinesePrompt =
    "需要 Microsoft Edge WebView2 运行时。\n\n"
    "选择“是”打开微软官方下载页面。安装 Evergreen 运行时后，请重新打开 Quellmark。\n\n"
    "选择“否”关闭。尚未更改相机文件。";

}  // namespace

bool validVersion(std::string_view text) {
  int parts = 0;
  bool nonzero = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::size_t length = dot == std::string_view::npos ? std::string_view::npos : dot - start;
    const auto value = versionPart(text.substr(start, length));
    if (!value || ++parts > 4) return false;
    nonzero = nonzero || *value > 0;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4 && nonzero;
}

Language chooseLanguage(std::string_view locale, unsigned uiLanguage) {
  if (locale == i18n::kChinese) return Language::chinese;
  if (locale.empty() && (uiLanguage & 0x3FF) == kLangChinese) return Language::chinese;
  return Language::english;
}

std::string_view promptText(Language language) {
  return language == Language::chinese ? kChinesePrompt : kEnglishPrompt;
}

std::string noticeText() {
  std::string text = "Download Microsoft Edge WebView2 Runtime from:\n\n";
  text += kDownloadPage;
  return text;
}

bool installed(const RegistryReader& read) {
  for (const Place& place : kPlaces) {
    const Reading version = read(place);
    if (version && validVersion(*version)) return true;
  }
  return false;
}

bool Ensure(const std::string& locale, const System& system) {
  if (system.installed()) return true;
  const Language language = chooseLanguage(locale, system.uiLanguage());
  if (system.messageBox(promptText(language), kPromptFlags) != kIdYes) return false;
  if (system.shellOpen(kDownloadPage) <= kShellFailureMax) system.messageBox(noticeText(), kNoticeFlags);
  return false;
}

bool Ensure(const std::string& locale) { return Ensure(locale, realSystem()); }

}  // namespace qm::webviewcheck
