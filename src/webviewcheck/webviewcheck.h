// The web view runtime check that start-up runs before anything else.
//
// The window needs the Microsoft Edge WebView2 runtime. `Ensure` looks for
// its registered version ("pv" under the runtime's EdgeUpdate client key) in
// four registry places; when none holds a valid version it tells the user in
// English or Simplified Chinese and offers to open the download page. It
// returns true only when the runtime is installed; start-up ends otherwise.
// Nothing here is an error: registry failures only move on to the next
// place, and a failed shell launch is answered with a box giving the address.
//
// On Linux the window is WebKitGTK, linked into the executable, so the
// runtime is always present. The rules below are shared and tested on both
// systems through the injectable forms.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace qm::webviewcheck {

// Where the runtime registers itself, and how the user is told.
inline constexpr std::string_view kClientKey =
    "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view kVersionValue = "pv";
inline constexpr std::string_view kCaption = "Quellmark";
inline constexpr std::string_view kDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";

// Message box flags and answers, as MessageBoxW defines them.
inline constexpr unsigned kPromptFlags = 0x10044;  // MB_SETFOREGROUND | MB_ICONINFORMATION | MB_YESNO
inline constexpr unsigned kNoticeFlags = 0x40;     // MB_ICONINFORMATION | MB_OK
inline constexpr int kIdYes = 6;
// ShellExecuteW reports success with a result above this.
inline constexpr std::intptr_t kShellFailureMax = 32;
inline constexpr unsigned kLangChinese = 0x04;  // primary language ID: low 10 bits of a LANGID

// A registered version counts when it is four dot-separated unsigned 32-bit
// decimal numbers (digits only) that are not all zero.
bool validVersion(std::string_view text);

enum class Language { english, chinese };
// Chinese for the locale "zh-Hans" exactly, or for no locale on a system
// whose interface language is any Chinese variant; English otherwise. A
// rule of its own: the wizard takes the nearest catalogue language instead.
Language chooseLanguage(std::string_view locale, unsigned uiLanguage);
// The first box: what is missing and what Yes and No do.
std::string_view promptText(Language language);
// The box shown when the shell could not open the download page.
std::string noticeText();

// One of the places the runtime may be registered in.
enum class Hive { currentUser, localMachine };
enum class View { bits32, bits64 };
struct Place {
  Hive hive;
  View view;
  bool operator==(const Place&) const = default;
};
// The order in which they are tried.
inline constexpr std::array<Place, 4> kPlaces = {{
    {Hive::currentUser, View::bits32},
    {Hive::currentUser, View::bits64},
    {Hive::localMachine, View::bits32},
    {Hive::localMachine, View::bits64},
}};

// The "pv" value in one place: its text, or why there is none.
enum class Unreadable { missing, notString };
using Reading = std::expected<std::string, Unreadable>;
using RegistryReader = std::function<Reading(Place)>;

// True at the first place (in kPlaces order) that holds a valid version.
bool installed(const RegistryReader& read);
// The system's own answer: the real registry on Windows; true on Linux.
bool installed();

// The system calls `Ensure` makes, replaceable in tests.
struct System {
  std::function<bool()> installed;
  std::function<unsigned()> uiLanguage;  // GetUserDefaultUILanguage
  std::function<int(std::string_view text, unsigned flags)> messageBox;
  std::function<std::intptr_t(std::string_view url)> shellOpen;  // ShellExecuteW's result
};
System realSystem();

// True when start-up may go on; false when the runtime is missing, whatever
// the user answered. `locale` is the -locale option, empty when not given.
bool Ensure(const std::string& locale, const System& system);
bool Ensure(const std::string& locale);

// A modal box captioned "Quellmark"; returns the button pressed, as
// MessageBoxW reports it. On Linux a GTK dialog where a display exists,
// else 0.
int messageBox(std::string_view text, unsigned flags);

}  // namespace qm::webviewcheck
