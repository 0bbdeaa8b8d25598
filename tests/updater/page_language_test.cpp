#include "updater/page_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::updater {
namespace {

TEST(PageLanguage, LocaleComesFirstForTheWebViewAndTheBrowser) {
  struct Case {
    const char* locale;
    std::vector<std::string> user;
    std::vector<std::string> web_view;
    const char* browser;
  };
  const Case cases[] = {
      // Without -locale the system's languages decide.
      {"", {"de-DE", "en-GB"}, {"de-DE", "en-GB"}, ""},
      {"", {}, {}, ""},
      {"zh-Hans", {"en-US", "en"}, {"zh-CN", "en-US", "en"}, "zh-CN"},
      {"zh_CN.UTF-8", {"en-GB", "zh-CN"}, {"zh-CN", "en-GB"}, "zh-CN"},
      {"en", {"zh-CN", "zh", "en"}, {"en-US", "zh-CN", "zh", "en"}, "en-US"},
      // Read as the wizard reads it: anything but Simplified Chinese is English.
      {"fr", {"fr-FR"}, {"en-US", "fr-FR"}, "en-US"},
      {"zh-TW", {}, {"en-US"}, "en-US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(PageLanguages(c.locale, c.user), c.web_view);
    EXPECT_EQ(BrowserLanguage(c.locale), c.browser);
  }
}

}  // namespace
}  // namespace qm::updater
