// The browsers that can show the updater's page as an application window
// on Windows: Microsoft Edge, else Google Chrome, each found through the
// "App Paths" entry that its installer writes. The order and the checks are
// a plain rule, tested everywhere; the system's lookup is the registry and
// the file system (app_browser_windows.cpp). The window starts the browser
// found (shell/browser.h); the start-up check asks for one before anything
// else (webviewcheck/).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// Where "App Paths" registers a program: the key's default value is its path.
inline constexpr std::string_view kAppPathsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// In the order they are preferred.
inline constexpr std::string_view kBrowserPrograms[] = {"msedge.exe", "chrome.exe"};

enum class Hive { currentUser, localMachine };

// How the system answers the lookup: the default value of
// kAppPathsKey + program in a hive (none when missing or not text), and
// whether a path names an existing file.
struct BrowserLookup {
  std::function<std::optional<std::string>(Hive, std::string_view program)> appPath;
  std::function<bool(const std::string& path)> isFile;
};

// Edge, else Chrome, each registered for the user before the machine; the
// first whose file exists. None: no browser the window can start.
std::optional<std::string> FindBrowser(const BrowserLookup& lookup);

// The system's lookup: the registry and the file system (Windows only).
BrowserLookup SystemBrowserLookup();

}  // namespace qm::platform
