// The start-up check's shared rules: the language choice, the texts and the
// dialogs of Ensure, all through fakes. Runs on Linux and, under Wine, on
// Windows (where tests/windows/browser_windows_test.cpp checks what it asks
// of the real registry).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "webviewcheck/webviewcheck.h"

namespace qm::webviewcheck {
namespace {

using namespace std::string_view_literals;

// The texts as the user must see them, written as UTF-8 bytes so that a
// wrong source or execution character set cannot go unnoticed.
constexpr std::string_view kEnglish =
    "Microsoft Edge (or Google Chrome) is required: Quellmark opens its window in it.\n\n"
    "Select Yes to open Microsoft\xe2\x80\x99s download page for Microsoft Edge. Install it, then reopen "
    "Quellmark.\n\n"
    "Select No to close. No camera files have been changed.";
constexpr std::string_view kChinese =
    "\xe9\x9c\x80\xe8\xa6\x81 Microsoft Edge\xef\xbc\x88\xe6\x88\x96 Google Chrome\xef\xbc\x89\xef\xbc\x9a"
    "Quellmark \xe5\x9c\xa8\xe5\x85\xb6\xe4\xb8\xad\xe6\x89\x93\xe5\xbc\x80\xe7\xaa\x97\xe5\x8f\xa3\xe3\x80\x82\n\n"
    "\xe9\x80\x89\xe6\x8b\xa9\xe2\x80\x9c\xe6\x98\xaf\xe2\x80\x9d\xe6\x89\x93\xe5\xbc\x80\xe5\xbe\xae\xe8\xbd\xaf"
    "\xe5\xae\x98\xe6\x96\xb9\xe7\x9a\x84 Microsoft Edge \xe4\xb8\x8b\xe8\xbd\xbd\xe9\xa1\xb5\xe9\x9d\xa2\xe3\x80\x82"
    "\xe5\xae\x89\xe8\xa3\x85\xe5\x90\x8e\xef\xbc\x8c\xe8\xaf\xb7\xe9\x87\x8d\xe6\x96\xb0"
    "\xe6\x89\x93\xe5\xbc\x80 Quellmark\xe3\x80\x82\n\n"
    "\xe9\x80\x89\xe6\x8b\xa9\xe2\x80\x9c\xe5\x90\xa6\xe2\x80\x9d\xe5\x85\xb3\xe9\x97\xad\xe3\x80\x82\xe5\xb0\x9a"
    "\xe6\x9c\xaa\xe6\x9b\xb4\xe6\x94\xb9\xe7\x9b\xb8\xe6\x9c\xba\xe6\x96\x87\xe4\xbb\xb6\xe3\x80\x82";
constexpr std::string_view kPage = "https://www.microsoft.com/edge/download";
constexpr std::string_view kNotice = "Download Microsoft Edge from:\n\nhttps://www.microsoft.com/edge/download";

TEST(ChooseLanguage, ExactLocaleOrChineseInterfaceWhenNoLocale) {
  const struct {
    std::string_view locale;
    unsigned ui;
    Language want;
  } cases[] = {
      {"zh-Hans", 0x0409, Language::chinese},  // forced on an English system
      {"zh-Hans", 0x0804, Language::chinese},
      {"en", 0x0804, Language::english},  // any other locale wins over a Chinese system
      {"en", 0x0404, Language::english},
      {"", 0x0804, Language::chinese},  // Simplified, PRC
      {"", 0x0404, Language::chinese},  // Traditional, Taiwan
      {"", 0x0C04, Language::chinese},  // Hong Kong
      {"", 0x1004, Language::chinese},  // Singapore
      {"", 0x7C04, Language::chinese},  // Traditional, neutral
      {"", 0x0004, Language::chinese},  // Chinese, neutral
      {"", 0x0409, Language::english},
      {"", 0x0411, Language::english},  // Japanese
      {"", 0x0000, Language::english},
      {"", 0x0104, Language::english},  // primary ID 0x104: the low 10 bits count, not the low byte
      {"", 0x0204, Language::english},
      {"zh-hans", 0x0409, Language::english},  // the locale must match exactly
      {"zh-hans", 0x0804, Language::english},
      {"ZH-HANS", 0x0409, Language::english},
      {"zh-Hans ", 0x0409, Language::english},
      {"zh-CN", 0x0409, Language::english},
      {"zh", 0x0804, Language::english},
      {"zh-Hant", 0x0404, Language::english},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.locale << "\" on 0x" << std::hex << c.ui);
    EXPECT_EQ(chooseLanguage(c.locale, c.ui), c.want);
  }
}

TEST(Texts, ByteForByte) {
  EXPECT_EQ(promptText(Language::english), kEnglish);
  EXPECT_EQ(promptText(Language::chinese), kChinese);
  EXPECT_EQ(noticeText(), kNotice);
  EXPECT_EQ(kDownloadPage, kPage);
}

struct Box {
  std::string text;
  unsigned flags;
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "{\"" << box.text << "\", 0x" << std::hex << box.flags << std::dec << '}';
}

// The system as Ensure sees it, with the user's answer and the shell's
// result chosen by the test; records every box and every launch.
struct FakeSystem {
  bool present = false;
  unsigned ui = 0x0409;
  int answer = 7;  // IDNO
  std::intptr_t shellResult = 42;
  std::vector<Box> boxes;
  std::vector<std::string> opened;

  System system() {
    return System{
        .installed = [this] { return present; },
        .uiLanguage = [this] { return ui; },
        .messageBox =
            [this](std::string_view text, unsigned flags) {
              boxes.push_back({std::string(text), flags});
              // Only the first box asks; the notice has an OK button only.
              return boxes.size() == 1 ? answer : 1;
            },
        .shellOpen =
            [this](std::string_view url) {
              opened.emplace_back(url);
              return shellResult;
            },
    };
  }
};

TEST(Ensure, InstalledShowsNothing) {
  for (const char* locale : {"", "zh-Hans", "en"}) {
    SCOPED_TRACE(locale);
    FakeSystem fake;
    fake.present = true;
    fake.answer = 6;
    EXPECT_TRUE(Ensure(locale, fake.system()));
    EXPECT_TRUE(fake.boxes.empty());
    EXPECT_TRUE(fake.opened.empty());
  }
}

TEST(Ensure, MissingAsksAndAlwaysReturnsFalse) {
  const Box englishPrompt{std::string(kEnglish), 0x10044};
  const Box chinesePrompt{std::string(kChinese), 0x10044};
  const Box notice{std::string(kNotice), 0x40};
  const std::vector<std::string> none;
  const std::vector<std::string> page = {std::string(kPage)};
  const struct {
    const char* name;
    std::string locale;
    unsigned ui;
    int answer;
    std::intptr_t shellResult;
    std::vector<Box> boxes;
    std::vector<std::string> opened;
  } cases[] = {
      {"No opens nothing", "", 0x0409, 7, 42, {englishPrompt}, none},
      {"a closed box opens nothing", "", 0x0409, 2, 42, {englishPrompt}, none},
      {"no box shown opens nothing", "", 0x0409, 0, 42, {englishPrompt}, none},
      {"OK is not Yes", "", 0x0409, 1, 42, {englishPrompt}, none},
      {"Yes opens the page", "", 0x0409, 6, 42, {englishPrompt}, page},
      {"a result of 33 is success", "", 0x0409, 6, 33, {englishPrompt}, page},
      {"a result of 32 is failure", "", 0x0409, 6, 32, {englishPrompt, notice}, page},
      {"file not found", "", 0x0409, 6, 2, {englishPrompt, notice}, page},
      {"out of memory", "", 0x0409, 6, 0, {englishPrompt, notice}, page},
      {"zh-Hans on an English system", "zh-Hans", 0x0409, 7, 42, {chinesePrompt}, none},
      {"en on a Chinese system", "en", 0x0804, 7, 42, {englishPrompt}, none},
      {"no locale on a Traditional Chinese system", "", 0x0404, 7, 42, {chinesePrompt}, none},
      {"the notice stays English", "zh-Hans", 0x0804, 6, 31, {chinesePrompt, notice}, page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem fake;
    fake.ui = c.ui;
    fake.answer = c.answer;
    fake.shellResult = c.shellResult;
    EXPECT_FALSE(Ensure(c.locale, fake.system()));
    EXPECT_EQ(fake.boxes, c.boxes);
    EXPECT_EQ(fake.opened, c.opened);
  }
}

}  // namespace
}  // namespace qm::webviewcheck
