/*
 * Checks the two pure helpers that build the window's start address and the browser's command
 * line. PageAddress puts the one-time code after the fragment mark on the loopback address.
 * BrowserArguments emits a fixed frame of flags: the app address and profile first, the first-run
 * prompts last. An optional position, a size and a language go in between. The table test rebuilds
 * each expected list from that frame plus the row's middle part.
 */
#include "shell/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::shell {
namespace {

TEST(BrowserTest, TheCodeTravelsInTheFragmentOnly) {
  const std::string code(64, 'a');
  const std::string address = PageAddress(49152, code);
  EXPECT_EQ(address, "http://127.0.0.1:49152/#code=" + code);
  EXPECT_EQ(address.find('?'), std::string::npos);
  // The fragment mark must come before the code, because a browser never sends the part after it
  // in a request.
  EXPECT_LT(address.find('#'), address.find(code));
}

TEST(BrowserTest, TheBrowserOpensAnApplicationWindowOnAProfileOfItsOwn) {
  EXPECT_EQ(BrowserArguments("http://127.0.0.1:5/#code=ab", "C:\\Users\\u\\AppData\\Roaming\\Q\\browser"),
            (std::vector<std::string>{
                "--app=http://127.0.0.1:5/#code=ab",
                "--user-data-dir=C:\\Users\\u\\AppData\\Roaming\\Q\\browser",
                "--window-size=836,640",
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
  // With no place asked for, the size is 836x640, a frame around the page's 820x600. With a place,
  // its rectangle is passed as given, so a screen left of the main one yields negative coordinates
  // such as -2117,167.
  const Case cases[] = {
      {"nothing asked: the page's 820x600 in the frame", {}, {"--window-size=836,640"}},
      {"a place left of the main screen",
       {ScreenRect{-2117, 167, 820, 600}, ""},
       {"--window-position=-2117,167", "--window-size=820,600"}},
      {"a small screen", {ScreenRect{102, 0, 820, 544}, ""}, {"--window-position=102,0", "--window-size=820,544"}},
      {"a language", {std::nullopt, "zh-CN"}, {"--window-size=836,640", "--lang=zh-CN"}},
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
