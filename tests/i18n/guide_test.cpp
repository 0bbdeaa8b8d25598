// The user's guide quotes the window's texts so that the owner finds on the
// screen what the guide told them to look for. Every quoted text of a guide
// is a text of the catalogue of its language (a whole text, one sentence or
// clause of one, or a text with its placeholders filled in), a heading of the
// guide itself, or one of the few texts of other programs listed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/catalog.h"
#include "packed/packed_tree.h"
#include "result_assert.h"

namespace qm::i18n {
namespace {

struct Guide {
  const char* file;
  std::string_view language;
  std::string_view open;  // the quotation marks of the language
  std::string_view close;
  std::vector<std::string_view> others;  // texts of Windows and of the guide, not of the updater
};

const Guide kGuides[] = {
    {"user-guide.md",
     kEnglish,
     "\"",
     "\"",
     {"Windows protected your PC", "Unknown publisher", "More info", "Run anyway",
      "Safely Remove Hardware and Eject Media", "Eject"}},
    {"user-guide.zh-CN.md",
     kChinese,
     "\u201c",
     "\u201d",
     {"更新工具", "是", "Windows 已保护你的电脑", "未知发布者", "更多信息", "仍要运行", "智能应用控制",
      "安全删除硬件并弹出媒体", "弹出"}},
};

std::string readGuide(const char* file) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/docs/" + file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool ascii(char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }

// The guide's paragraphs as running text: a line break inside a paragraph is
// a blank, except between two Chinese characters, where it is nothing.
std::vector<std::string> paragraphs(const std::string& markdown) {
  std::vector<std::string> out(1);
  std::istringstream in(markdown);
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
      if (!out.back().empty()) out.emplace_back();
      continue;
    }
    line = line.substr(first);
    std::string& p = out.back();
    if (!p.empty() && (ascii(p.back()) || ascii(line.front()))) p += ' ';
    p += line;
  }
  return out;
}

std::vector<std::string> quotes(const std::vector<std::string>& paras, const Guide& g) {
  std::vector<std::string> out;
  for (const auto& p : paras) {
    for (auto at = p.find(g.open); at != std::string::npos;) {
      const auto from = at + g.open.size();
      const auto end = p.find(g.close, from);
      if (end == std::string::npos) break;
      out.push_back(p.substr(from, end - from));
      at = p.find(g.open, end + g.close.size());
    }
  }
  return out;
}

// Section titles (a line underlined with "=" or "-") and bold paragraph
// heads ("**Update complete.**"), without their closing full stop.
std::vector<std::string> headings(const std::string& markdown) {
  std::vector<std::string> out;
  std::istringstream in(markdown);
  std::string line, before;
  auto add = [&out](std::string h) {
    for (std::string_view stop : {".", "\u3002"}) {
      if (h.ends_with(stop)) h.resize(h.size() - stop.size());
    }
    out.push_back(h);
  };
  while (std::getline(in, line)) {
    if (!before.empty() && line.size() > 2 && line.find_first_not_of(line[0]) == std::string::npos &&
        (line[0] == '-' || line[0] == '=')) {
      add(before);
    }
    for (auto at = line.find("**"); at != std::string::npos;) {
      const auto end = line.find("**", at + 2);
      if (end == std::string::npos) break;
      add(line.substr(at + 2, end - at - 2));
      at = line.find("**", end + 2);
    }
    before = line;
  }
  return out;
}

// A catalogue text as literal pieces between its placeholders.
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out(1);
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 2, "{{") == 0) {
      const auto end = text.find("}}", at);
      if (end != std::string::npos) {
        out.emplace_back();
        at = end + 2;
        continue;
      }
    }
    out.back() += text[at++];
  }
  return out;
}

// True when `q` is `text` with each placeholder filled in (by at least one
// character); with `prefix`, when `q` is the beginning of such a text.
bool filledIn(std::string_view q, const std::string& text, bool prefix) {
  const auto parts = pieces(text);
  if (prefix) return !q.empty() && (parts.front().starts_with(q) || (parts.size() > 1 && q.starts_with(parts.front())));
  if (parts.size() == 1 || !q.starts_with(parts.front())) return false;
  std::size_t at = parts.front().size();
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    const auto found = q.find(parts[i], at + 1);
    if (found == std::string_view::npos) return false;
    at = found + parts[i].size();
  }
  return q.size() >= at + 1 + parts.back().size() && q.ends_with(parts.back());
}

constexpr std::string_view kBefore[] = {". ", ": ", "; ", ", ", "\n", "\u3002", "\uff1a", "\uff1b", "\uff0c"};
constexpr std::string_view kAfter[] = {".", ":", ";", ",", "\n", "\u3002", "\uff1a", "\uff1b", "\uff0c"};

// True when `q` is a sentence or clause of `text`: found in it, starting at
// its start or after a stop, and ending at its end or before one.
bool clauseOf(std::string_view q, std::string_view text) {
  for (auto at = text.find(q); at != std::string_view::npos; at = text.find(q, at + 1)) {
    const auto head = text.substr(0, at);
    const auto tail = text.substr(at + q.size());
    const bool starts = head.empty() || std::ranges::any_of(kBefore, [&](auto b) { return head.ends_with(b); });
    const bool ends = tail.empty() || std::ranges::any_of(kAfter, [&](auto a) {
                        return tail.starts_with(a) || q.ends_with(a);  // a quoted sentence brings its own stop
                      });
    if (starts && ends) return true;
  }
  return false;
}

bool inCatalogue(const std::string& q, const Table& table) {
  constexpr std::string_view kEllipsis = "\u2026";
  // "Ready to install V…": the quote stands for every text that begins so.
  const bool open_end = q.ends_with(kEllipsis);
  std::string_view head(q);
  if (open_end) head.remove_suffix(kEllipsis.size());
  while (head.ends_with(' ')) head.remove_suffix(1);
  for (const auto& [key, text] : table) {
    if (clauseOf(q, text) || filledIn(q, text, false)) return true;
    if (open_end && filledIn(head, text, true)) return true;
  }
  return false;
}

TEST(Guide, QuotesOnlyTheWindowsTextsOfItsLanguage) {
  for (const auto& g : kGuides) {
    SCOPED_TRACE(g.file);
    auto table = ReadTable(packed::Assets(), g.language);
    ASSERT_OK(table);
    const std::string markdown = readGuide(g.file);
    const auto own = headings(markdown);
    const auto found = quotes(paragraphs(markdown), g);
    EXPECT_GT(found.size(), 50u) << "the guide's quotation marks are not found";
    for (const auto& q : found) {
      const bool known = inCatalogue(q, *table) || std::ranges::find(own, q) != own.end() ||
                         std::ranges::find(g.others, q) != g.others.end();
      EXPECT_TRUE(known) << "quoted, but no text of the window: \"" << q << "\"";
    }
  }
}

// Words a Chinese reader stumbles on, with what the texts say instead: one
// name for the winding dial, a photo that shows (not reports) a version,
// support named as the screens name it, the help band said naturally. The
// two texts fixed word for word that still say a photo reports a version
// ("photo.observed", "photo.mismatch") are the only ones let through.
TEST(Guide, ChineseTextsAvoidTheWordsThatMisled) {
  constexpr std::string_view kMisleading[] = {"卷片拨盘",   "上好弦",       "照片报告", "新照片须报告", "联系支持",
                                              "停在您离开", "存储卡的身份", "下一个词", "已安装，共"};
  constexpr std::string_view kFixedWording[] = {"photo.observed", "photo.mismatch"};
  auto table = ReadTable(packed::Assets(), kChinese);
  ASSERT_OK(table);
  std::vector<std::pair<std::string, std::string>> texts(table->begin(), table->end());
  texts.emplace_back("user-guide.zh-CN.md", readGuide("user-guide.zh-CN.md"));
  for (const auto& [where, text] : texts) {
    if (std::ranges::find(kFixedWording, where) != std::end(kFixedWording)) continue;
    for (auto word : kMisleading) EXPECT_EQ(text.find(word), std::string::npos) << where << ": " << word;
  }
  EXPECT_NE(table->at("camera.hint.winder").find("过片拨轮"), std::string::npos);
  EXPECT_NE(readGuide("user-guide.zh-CN.md").find("过片拨轮"), std::string::npos);
}

// The matching itself: what counts as a screen's text, and what does not.
TEST(Guide, QuoteMatchingRules) {
  const Table table = {{"a", "Update {{pass}} of {{total}}"},
                       {"b", "Tick both boxes above, then choose the camera."},
                       {"c", "Card check passed: the file system is in order."},
                       {"d", "Ready to install {{version}}"},
                       {"e", "请先勾选上面的两项，再选择相机。"}};
  struct Case {
    const char* quote;
    bool known;
  };
  for (const auto& c :
       {Case{"Update 2 of 5", true}, Case{"Update  of 5", false}, Case{"Update 2 of", false},
        Case{"Tick both boxes above, then choose the camera.", true}, Case{"Tick both boxes above", true},
        Case{"both boxes", false}, Case{"Card check passed:", true}, Case{"Card check", false},
        Case{"Card check passed", true}, Case{"Ready to install V\u2026", true}, Case{"Ready to install \u2026", true},
        Case{"Ready to go \u2026", false}, Case{"请先勾选上面的两项", true}, Case{"上面的两项", false},
        Case{"Begin", false}}) {
    EXPECT_EQ(inCatalogue(c.quote, table), c.known) << c.quote;
  }
}

}  // namespace
}  // namespace qm::i18n
