#include "shell/browser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qm::shell {
namespace {

struct Registry {
  std::map<std::pair<Hive, std::string>, std::string> values;
  std::set<std::string> files;
  std::vector<std::string> asked;  // "hkcu msedge.exe", in order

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

constexpr Hive kUser = Hive::currentUser;
constexpr Hive kMachine = Hive::localMachine;

TEST(BrowserTest, EdgeThenChromeEachForTheUserFirstAndOnlyWhereTheFileExists) {
  const std::string userEdge = "C:\\Users\\u\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string edge = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string chrome = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
  struct Case {
    const char* name;
    std::map<std::pair<Hive, std::string>, std::string> values;
    std::set<std::string> files;
    std::optional<std::string> found;
  };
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
      {"nothing registered: the default browser", {}, {edge, chrome}, std::nullopt},
      {"registered, but no file: the default browser",
       {{{kUser, "msedge.exe"}, userEdge}, {{kMachine, "chrome.exe"}, chrome}},
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Registry r{c.values, c.files, {}};
    EXPECT_EQ(FindBrowser(r.lookup()), c.found);
  }
}

TEST(BrowserTest, TheLookupStopsAtTheFirstBrowserFound) {
  Registry r;
  r.values[{kMachine, "msedge.exe"}] = "C:\\e\\msedge.exe";
  r.files.insert("C:\\e\\msedge.exe");
  (void)FindBrowser(r.lookup());
  EXPECT_EQ(r.asked, (std::vector<std::string>{"hkcu msedge.exe", "hklm msedge.exe"}));
}

TEST(BrowserTest, TheCodeTravelsInTheFragmentOnly) {
  const std::string code(64, 'a');
  const std::string address = PageAddress(49152, code);
  EXPECT_EQ(address, "http://127.0.0.1:49152/#code=" + code);
  EXPECT_EQ(address.find('?'), std::string::npos);
  EXPECT_LT(address.find('#'), address.find(code));
}

TEST(BrowserTest, TheBrowserOpensAnApplicationWindowOnAProfileOfItsOwn) {
  EXPECT_EQ(BrowserArguments("http://127.0.0.1:5/#code=ab", "C:\\Users\\u\\AppData\\Roaming\\Q\\browser"),
            (std::vector<std::string>{
                "--app=http://127.0.0.1:5/#code=ab",
                "--user-data-dir=C:\\Users\\u\\AppData\\Roaming\\Q\\browser",
                "--window-size=820,600",
                "--no-first-run",
                "--no-default-browser-check",
            }));
}

TEST(BrowserTest, TheWindowOpensWhereItWasPlacedInTheLanguageAskedFor) {
  struct Case {
    const char* name;
    WindowLook look;
    std::vector<std::string> middle;  // between the profile and the prompts
  };
  const Case cases[] = {
      {"nothing asked", {}, {"--window-size=820,600"}},
      {"a place left of the main screen",
       {ScreenRect{-2117, 167, 820, 600}, ""},
       {"--window-position=-2117,167", "--window-size=820,600"}},
      {"a small screen", {ScreenRect{102, 0, 820, 544}, ""}, {"--window-position=102,0", "--window-size=820,544"}},
      {"a language", {std::nullopt, "zh-CN"}, {"--window-size=820,600", "--lang=zh-CN"}},
      {"both",
       {ScreenRect{550, 220, 820, 600}, "en-US"},
       {"--window-position=550,220", "--window-size=820,600", "--lang=en-US"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> want = {"--app=http://127.0.0.1:5/#code=ab", "--user-data-dir=P"};
    want.insert(want.end(), c.middle.begin(), c.middle.end());
    want.push_back("--no-first-run");
    want.push_back("--no-default-browser-check");
    EXPECT_EQ(BrowserArguments("http://127.0.0.1:5/#code=ab", "P", c.look), want);
  }
}

}  // namespace
}  // namespace qm::shell
