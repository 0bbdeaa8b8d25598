// Which browser the window opens in: Edge, else Chrome, from "App Paths",
// through a fake registry.
#include "platform/app_browser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qm::platform {
namespace {

// values maps a hive and a program name to its App Paths value; files holds the paths that exist.
struct Registry {
  std::map<std::pair<Hive, std::string>, std::string> values;
  std::set<std::string> files;
  std::vector<std::string> asked;  // "hkcu msedge.exe", in order

  // Both lambdas capture this, so the lookup is used only while the Registry lives, as each
  // FindBrowser(r.lookup()) call below does; each registry query is logged before it is answered.
  BrowserLookup lookup() {
    return {
        [this](Hive hive, std::string_view program) -> std::optional<std::string> {
          asked.push_back(std::string(hive == Hive::currentUser ? "hkcu " : "hklm ") + std::string(program));
          const auto it = values.find({hive, std::string(program)});
          if (it == values.end()) return std::nullopt;
          return it->second;
        },
        [this](const std::string& path) { return files.contains(path); },
    };
  }
};

// Short names so that the case table stays readable.
constexpr Hive kUser = Hive::currentUser;
constexpr Hive kMachine = Hive::localMachine;

// Each case sets the registry values and existing files and names the path FindBrowser must
// return, or none.
TEST(AppBrowser, EdgeThenChromeEachForTheUserFirstAndOnlyWhereTheFileExists) {
  const std::string userEdge = "C:\\Users\\u\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string edge = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string chrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
  struct Case {
    const char* name;
    std::map<std::pair<Hive, std::string>, std::string> values;
    std::set<std::string> files;
    std::optional<std::string> found;
  };
  // In the empty-value case "" is listed as an existing file, so Chrome wins there because the
  // empty value is refused, not because no file exists for it.
  const Case cases[] = {
      {"the user's Edge wins over the machine's",
       {{{kUser, "msedge.exe"}, userEdge}, {{kMachine, "msedge.exe"}, edge}},
       {userEdge, edge},
       userEdge},
      {"the machine's Edge when the user has none", {{{kMachine, "msedge.exe"}, edge}}, {edge}, edge},
      {"a registered Edge whose file is gone is passed over",
       {{{kUser, "msedge.exe"}, userEdge}, {{kMachine, "msedge.exe"}, edge}},
       {edge},
       edge},
      {"Chrome when there is no Edge", {{{kMachine, "chrome.exe"}, chrome}}, {chrome}, chrome},
      {"Chrome when the only Edge is gone",
       {{{kMachine, "msedge.exe"}, edge}, {{kMachine, "chrome.exe"}, chrome}},
       {chrome},
       chrome},
      {"Edge before Chrome even when Chrome is the user's",
       {{{kUser, "chrome.exe"}, chrome}, {{kMachine, "msedge.exe"}, edge}},
       {chrome, edge},
       edge},
      {"a path written in quotes", {{{kMachine, "msedge.exe"}, " \"" + edge + "\" "}}, {edge}, edge},
      {"an empty value is no path",
       {{{kUser, "msedge.exe"}, ""}, {{kMachine, "chrome.exe"}, chrome}},
       {chrome, ""},
       chrome},
      {"nothing registered: no browser", {}, {edge, chrome}, std::nullopt},
      {"registered, but no file: no browser",
       {{{kUser, "msedge.exe"}, userEdge}, {{kMachine, "chrome.exe"}, chrome}},
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Registry for each case, so neither asked nor the maps carry over from the one
    // before.
    Registry r{c.values, c.files, {}};
    EXPECT_EQ(FindBrowser(r.lookup()), c.found);
  }
}

TEST(AppBrowser, TheLookupStopsAtTheFirstBrowserFound) {
  Registry r;
  // Only the machine's Edge is registered and present, so the lookup asks the user's hive first,
  // misses, finds it in the machine's, and must not go on to chrome.exe.
  r.values[{kMachine, "msedge.exe"}] = "C:\\e\\msedge.exe";
  r.files.insert("C:\\e\\msedge.exe");
  (void)FindBrowser(r.lookup());
  EXPECT_EQ(r.asked, (std::vector<std::string>{"hkcu msedge.exe", "hklm msedge.exe"}));
}

}  // namespace
}  // namespace qm::platform
