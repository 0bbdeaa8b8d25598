// The start-up check that comes before anything else: is there what the
// window needs?
//
// On Windows the window is a Chromium-based browser in application mode
// (Microsoft Edge, else Google Chrome, found through "App Paths":
// platform/app_browser.h). `Ensure` looks for one; when there is none it
// tells the user in English or Simplified Chinese that Edge (or Chrome) is
// needed and offers to open Edge's download page. It returns true only when
// a browser is there; start-up ends otherwise. Nothing here is an error: a
// failed shell launch is answered with a box giving the address.
//
// On Linux the window is WebKitGTK, linked into the executable, so what it
// needs is always present. The rules below are shared and tested on both
// systems through the injectable forms.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qm::webviewcheck {

// How the user is told, and where Edge is to be had.
inline constexpr std::string_view kCaption = "Quellmark";
inline constexpr std::string_view kDownloadPage = "https://www.microsoft.com/edge/download";

// Message box flags and answers, as MessageBoxW defines them.
inline constexpr unsigned kPromptFlags = 0x10044;  // MB_SETFOREGROUND | MB_ICONINFORMATION | MB_YESNO
inline constexpr unsigned kNoticeFlags = 0x40;     // MB_ICONINFORMATION | MB_OK
inline constexpr int kIdYes = 6;
// ShellExecuteW reports success with a result above this.
inline constexpr std::intptr_t kShellFailureMax = 32;
inline constexpr unsigned kLangChinese = 0x04;  // primary language ID: low 10 bits of a LANGID

enum class Language { english, chinese };
// Chinese for the locale "zh-Hans" exactly, or for no locale on a system
// whose interface language is any Chinese variant; English otherwise. A
// rule of its own: the wizard takes the nearest catalogue language instead.
Language chooseLanguage(std::string_view locale, unsigned uiLanguage);
// The first box: what is missing and what Yes and No do.
std::string_view promptText(Language language);
// The box shown when the shell could not open the download page.
std::string noticeText();

// The system's own answer: a browser the window can start in application
// mode is installed (Windows); always true on Linux.
bool installed();

// The system calls `Ensure` makes, replaceable in tests.
struct System {
  std::function<bool()> installed;
  std::function<unsigned()> uiLanguage;  // GetUserDefaultUILanguage
  std::function<int(std::string_view text, unsigned flags)> messageBox;
  std::function<std::intptr_t(std::string_view url)> shellOpen;  // ShellExecuteW's result
};
System realSystem();

// True when start-up may go on; false when the window's browser is
// missing, whatever the user answered. `locale` is the -locale option,
// empty when not given.
bool Ensure(const std::string& locale, const System& system);
bool Ensure(const std::string& locale);

// A modal box captioned "Quellmark"; returns the button pressed, as
// MessageBoxW reports it. On Linux a GTK dialog where a display exists,
// else 0.
int messageBox(std::string_view text, unsigned flags);

}  // namespace qm::webviewcheck
