// The packed catalogues and help pages: key set and order, placeholders,
// the texts that are fixed word for word, and completeness of the Chinese.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/passes.h"
#include "i18n/catalog.h"
#include "packed/packed_tree.h"
#include "result_assert.h"

namespace qm::i18n {
namespace {

// Texts fixed word for word; zh is null where only the English is fixed.
struct Fixed {
  const char* key;
  const char* en;
  const char* zh;
};
// Each entry is compared with the packed catalogues by FixedTextsAreWordForWord, and
// HoldTheSameKeysInTheSameOrder expects the English file to hold more keys than this table.
constexpr Fixed kFixed[] = {
    {"error.title", "Preparation needs attention", nullptr},
    {"error.warning", "Keep the camera connected. Do not start its update until preparation is complete.", nullptr},
    {"error.package", "The bundled update package failed validation. Obtain a fresh build.", nullptr},
    {"error.photo", "The photo has missing or invalid camera/version metadata. Select a fresh original camera JPEG.",
     nullptr},
    {"error.version", "The detected camera or firmware version is not supported by this update package.", nullptr},
    {"error.target",
     "The selected camera changed, disconnected, or could not be identified. Reconnect and select it again.", nullptr},
    {"error.filesystem",
     "This preview supports FAT32. Do not format just to make the camera empty; see the preparation help.", nullptr},
    {"error.space",
     "There is not enough usable space, or allocation information is unavailable. Back up and move files "
     "yourself, then recheck.",
     nullptr},
    {"error.conflict",
     "Existing update files cannot be safely replaced. Inspect the filenames in Details; no unknown firmware "
     "is overwritten.",
     nullptr},
    {"error.copy", "Copying did not finish. Keep the camera connected and inspect it before retrying.", nullptr},
    {"error.verify", "The copied bytes could not be verified. Do not start the camera update.", nullptr},
    {"error.session",
     "The local update record could not be saved or read. No new operation can start until this is resolved.", nullptr},
    {"error.access",
     "The camera or system operation could not be accessed. Check permissions and close programs using it.", nullptr},
    {"error.eject",
     "The camera could not be safely removed. Close programs using it and retry, or use the operating "
     "system's safe removal.",
     nullptr},
    {"error.manual_eject", "Use your operating system to safely remove the camera, then confirm the result here.",
     nullptr},
    {"error.scan_limit", "The photo scan reached its limit. Choose an original JPEG on the camera.", nullptr},
    {"error.state", "This action is unavailable at the current update stage.", nullptr},
    {"error.unknown", "The operation could not finish. View details and save a report before retrying.", nullptr},
    {"report", "Save update report", nullptr},
    {"report.saved", "The report was saved. It contains update stages and hashes, not photo contents.", nullptr},
    {"photo.ineligible",
     "The newest photo is not from a Quellmark camera. Take a new photo with this camera, then choose the "
     "camera again.",
     nullptr},
    {"photo.ambiguous",
     "The camera has photos from more than one firmware version. The newest one sets the version check; "
     "retake the photo if it is not from this camera.",
     nullptr},
    {"photo.nonew",
     "No new photo was found. Unplug the camera, take a photo with it, then reconnect and select the camera "
     "again.",
     nullptr},
    {"eject.failed",
     "The camera could not be released automatically. Use the operating system safe removal, then confirm "
     "below.",
     nullptr},
    {"pass", "Update {{pass}} of {{total}}", "第 {{pass}} 次更新，共 {{total}} 次"},
    {"progress.step", "Update {{pass}} of {{total}}: {{status}}", "第 {{pass}} 次更新，共 {{total}} 次：{{status}}"},
    {"progress.complete", "{{total}} updates complete", "已完成全部 {{total}} 次更新"},
    {"photo.meta", "Camera: {{make}} {{model}}\nReported firmware: {{version}}\nPhoto: {{file}}",
     "相机：{{make}} {{model}}\n照片记录的固件版本：{{version}}\n照片：{{file}}"},
    {"card.meta", "{{label}} · {{capacity}}\n{{path}}\nFilesystem: {{fs}} · Available: {{free}}",
     "{{label}} · {{capacity}}\n{{path}}\n文件系统：{{fs}} · 剩余空间：{{free}}"},
    {"card.required", "Space required including reserve: {{space}}", "所需空间（含预留）：{{space}}"},
    {"prepare", "Prepare update {{pass}}", "准备第 {{pass}} 次更新"},
    {"photo.mismatch",
     "The newest photo reports {{observed}}, but the step just completed should have made the camera report "
     "{{expected}}.",
     "最新照片报告的版本为 {{observed}}，但刚完成的步骤应使相机报告 {{expected}}。"},
    {"photo.observed", "The camera's newest photo reports {{version}}.", "相机中最新的照片报告版本 {{version}}。"},
    {"photo.detected", "Camera: {{model}}  ·  Firmware: {{version}}", "相机：{{model}}  ·  固件：{{version}}"},
    {"card.summary", "Camera: {{label}}  ·  Free space: {{free}}", "相机：{{label}}  ·  可用空间：{{free}}"},
    {"page", "Page {{page}} of {{total}}", "第 {{page}} 页，共 {{total}} 页"},
    {"build.info", "Tool version {{version}}, build {{date}}", "工具版本 {{version}}，构建日期 {{date}}"},
    {"review.version", "Ready to install {{version}}", "准备安装 {{version}}"},
    {"prepare.version", "Install {{version}}", "安装 {{version}}"},
    {"build.subtitle", "Build {{date}}", "构建 {{date}}"},
    {"app.title", "Quellmark Firmware Updater", "Quellmark 固件更新工具"},
    {"progress.complete.one", "1 update complete", "已完成更新"},
    {"progress.label", "Update progress", nullptr},
    {"progress.done", "Complete", nullptr},
    {"progress.current", "Current update", nullptr},
    {"progress.next", "Not started", nullptr},
    {"build.dev", "development build", nullptr},
    {"demo", "Demo · Simulated camera", nullptr},
    {"preview", "Read-only preview", nullptr},
    {"inspect", "Inspection only", nullptr},
    {"window.minimize", "Minimize window", nullptr},
    {"window.maximize", "Maximize or restore window", nullptr},
    {"window.close", "Close window", nullptr},
};

// English comes first. table() returns the Chinese table for any language that is not English.
constexpr std::array<std::string_view, 2> kLanguages = {kEnglish, kChinese};

// When a read fails, this records a test failure and returns an empty string, so callers go on and
// fail on content.
std::string packedText(const std::string& path) {
  auto blob = packed::Assets().read(path);
  EXPECT_OK(blob) << path;
  return blob ? std::string(blob->text()) : std::string();
}

// Top-level keys in file order, duplicates included (a plain parse would
// keep only the last of two equal keys).
std::vector<std::string> keysInOrder(std::string_view language) {
  std::vector<std::string> keys;
  // The parser gives object keys at depth 1 only for the top-level object, so keys of nested
  // objects are not collected. Returning true keeps every value in the parsed document.
  nlohmann::json::parser_callback_t onEvent = [&keys](int depth, nlohmann::json::parse_event_t event,
                                                      nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1) keys.push_back(parsed.get<std::string>());
    return true;
  };
  try {
    const auto doc = nlohmann::json::parse(packedText("locales/" + std::string(language) + ".json"), onEvent);
    EXPECT_TRUE(doc.is_object()) << language;
  } catch (const std::exception& e) {
    ADD_FAILURE() << language << ": " << e.what();
  }
  return keys;
}

// Each table is read once per test process into a static. A failed read leaves it empty, so every
// lookup then yields "<missing>".
const Table& table(std::string_view language) {
  static const Table en = ReadTable(packed::Assets(), kEnglish).value_or(Table{});
  static const Table zh = ReadTable(packed::Assets(), kChinese).value_or(Table{});
  return language == kEnglish ? en : zh;
}

std::string textOf(std::string_view language, std::string_view key) {
  auto it = table(language).find(key);
  // The marker is non-empty and holds no Han character, so a missing key fails the word-for-word,
  // filled-text and Chinese checks instead of passing as empty.
  return it == table(language).end() ? std::string("<missing>") : it->second;
}

// The names of the {{name}} placeholders; a stray "{{" or "}}", or a name
// that is not lower-case letters, is reported as a failure.
std::set<std::string> placeholders(const std::string& text) {
  std::set<std::string> names;
  std::size_t at = 0;
  // "{{a}} and {{b}}" gives {a, b}. An unclosed "{{" makes the rest of the text the name, which is
  // reported and ends the scan. So does a name with anything but a to z, such as "{{Page}}".
  while ((at = text.find("{{", at)) != std::string::npos) {
    const auto end = text.find("}}", at + 2);
    const std::string name = end == std::string::npos ? text.substr(at) : text.substr(at + 2, end - at - 2);
    const bool wellFormed = end != std::string::npos && !name.empty() &&
                            std::ranges::all_of(name, [](char c) { return c >= 'a' && c <= 'z'; });
    EXPECT_TRUE(wellFormed) << "malformed placeholder at \"" << text.substr(at) << "\"";
    if (!wellFormed) break;
    names.insert(name);
    at = end + 2;
  }
  // Every well-formed mark is erased. Any "}}" still left is a stray closing brace, including one
  // that came before any "{{".
  std::string rest = text;
  for (const auto& n : names) {
    const std::string mark = "{{" + n + "}}";
    for (auto p = rest.find(mark); p != std::string::npos; p = rest.find(mark)) rest.erase(p, mark.size());
  }
  EXPECT_EQ(rest.find("}}"), std::string::npos) << "stray braces in \"" << text << "\"";
  return names;
}

// True when the UTF-8 text holds a CJK unified ideograph.
bool hasHan(std::string_view text) {
  // The bound i + 2 < size keeps both following bytes in range. Only three-byte UTF-8 lead bytes
  // (1110xxxx) are decoded, so four-byte characters and single bytes are skipped.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    if ((b0 & 0xF0) != 0xE0) continue;
    // The code point is the low 4 bits of the lead byte and the low 6 of each following byte. For
    // "中" (E4 B8 AD): 0x4000 | 0xE00 | 0x2D = 0x4E2D, which is inside the range.
    const unsigned cp = ((b0 & 0x0Fu) << 12) | ((static_cast<std::uint8_t>(text[i + 1]) & 0x3Fu) << 6) |
                        (static_cast<std::uint8_t>(text[i + 2]) & 0x3Fu);
    // Full-width punctuation such as "，" (U+FF0C) lies outside the range, so a Chinese text made
    // only of punctuation counts as untranslated.
    if (cp >= 0x4E00 && cp <= 0x9FFF) return true;
  }
  return false;
}

// A key is added to both files at the same place, so the two agree line by
// line; which keys must exist is catalogue_use_test's concern.
TEST(CatalogFiles, HoldTheSameKeysInTheSameOrder) {
  const auto keys = keysInOrder(kEnglish);
  EXPECT_GT(keys.size(), std::size(kFixed));
  // Comparing the whole vectors checks key names, order and duplicates in one step.
  EXPECT_EQ(keysInOrder(kChinese), keys);
  for (auto language : kLanguages) {
    SCOPED_TRACE(language);
    // keysInOrder keeps repeated keys but the table keeps one of each, so the sizes differ exactly
    // when a key is written twice.
    EXPECT_EQ(table(language).size(), keys.size()) << "a key is written twice";
  }
}

TEST(CatalogFiles, LoadFromThePackedTree) {
  auto catalog = Load(packed::Assets());
  ASSERT_OK(catalog);
  EXPECT_EQ(catalog->Text("page", {"page", "2", "total", "5"}), "Page 2 of 5");
  // NearestLocale("zh_CN") gives "zh-Hans" (see NormalisesTags), so the same catalogue now answers
  // in Chinese.
  catalog->Locale = NearestLocale("zh_CN");
  EXPECT_EQ(catalog->Text("page", {"page", "2", "total", "5"}), "第 2 页，共 5 页");
  EXPECT_EQ(catalog->Text("report"), "保存更新报告");
}

TEST(CatalogFiles, EveryFaultCodeHasAMessage) {
  for (auto code : qm::kFaultCodes) {
    // Each fault code gives the key "error.<code text>", the same form the service builds at run
    // time. It must exist in both languages.
    const std::string key = "error." + std::string(qm::FaultCodeText(code));
    SCOPED_TRACE(key);
    for (auto language : kLanguages) EXPECT_TRUE(table(language).contains(key)) << language;
  }
}

TEST(CatalogFiles, FixedTextsAreWordForWord) {
  for (const auto& f : kFixed) {
    SCOPED_TRACE(f.key);
    EXPECT_EQ(textOf(kEnglish, f.key), f.en);
    if (f.zh != nullptr) {
      EXPECT_EQ(textOf(kChinese, f.key), f.zh);
    }
  }
}

TEST(CatalogFiles, BothLanguagesUseTheSamePlaceholders) {
  for (const auto& key : keysInOrder(kEnglish)) {
    SCOPED_TRACE(key);
    // Placeholder names are compared as sets, so order and the number of uses may differ between
    // the languages.
    EXPECT_EQ(placeholders(textOf(kEnglish, key)), placeholders(textOf(kChinese, key)));
  }
}

TEST(CatalogFiles, TextsAreFilledTrimmedAndInTheirLanguage) {
  for (const auto& key : keysInOrder(kEnglish)) {
    SCOPED_TRACE(key);
    for (auto language : kLanguages) {
      const std::string text = textOf(language, key);
      // ASSERT ends the whole test at the first empty text, not just this key.
      ASSERT_FALSE(text.empty()) << language;
      EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.front())) ||
                   std::isspace(static_cast<unsigned char>(text.back())))
          << language << ": \"" << text << "\"";
    }
    // English must hold no Han character and Chinese at least one, which catches texts copied
    // untranslated in either direction.
    EXPECT_FALSE(hasHan(textOf(kEnglish, key))) << textOf(kEnglish, key);
    EXPECT_TRUE(hasHan(textOf(kChinese, key))) << "untranslated: " << textOf(kChinese, key);
  }
}

// The releases a camera goes through, in the order the passes install them.
std::vector<std::string_view> installedReleases() {
  std::vector<std::string_view> out;
  for (const auto& p : kPasses) {
    // Only adjacent passes with the same release collapse. Releases A, A, B give A, B, and a
    // release that comes back after a different one is listed again.
    if (out.empty() || out.back() != p.Release) out.push_back(p.Release);
  }
  return out;
}

void expectReleasesInOrder(const std::string& text) {
  std::size_t from = 0;
  for (auto release : installedReleases()) {
    // Each search starts just past the previous match, so "B … A" fails at A even though both are
    // present.
    const auto at = text.find(release, from);
    // ASSERT_NE returns only from this helper, so the test itself goes on with its other
    // languages.
    ASSERT_NE(at, std::string::npos) << release << " missing or out of order in: " << text;
    from = at + release.size();
  }
}

TEST(CatalogFiles, HelpGuideNamesTheReleasesInOrder) {
  for (auto language : kLanguages) {
    SCOPED_TRACE(language);
    expectReleasesInOrder(textOf(language, "help.4.body"));
  }
}

std::vector<std::string> paragraphs(const std::string& markdown) {
  std::vector<std::string> out;
  std::istringstream in(markdown);
  std::string line, block;
  // A blank line closes a block and the lines within a block are joined with "\n". A line holding
  // only spaces is not empty, so it does not split a block.
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (!block.empty()) out.push_back(block);
      block.clear();
    } else {
      block += block.empty() ? line : "\n" + line;
    }
  }
  // The last block has no blank line after it, so it is added once the input ends.
  if (!block.empty()) out.push_back(block);
  return out;
}

TEST(CatalogFiles, HelpPagesHaveTitleAndFiveParagraphs) {
  for (auto language : kLanguages) {
    SCOPED_TRACE(language);
    const auto blocks = paragraphs(packedText("help/" + std::string(language) + ".md"));
    // Six blocks means the title plus exactly five paragraphs.
    ASSERT_EQ(blocks.size(), 6u);
    // The title must read "# " followed by the catalogue's app title in the same language.
    EXPECT_EQ(blocks[0], "# " + textOf(language, "app.title"));
    for (std::size_t i = 1; i < blocks.size(); ++i) {
      EXPECT_NE(blocks[i].front(), '#') << "only the title is a heading";
      EXPECT_EQ(blocks[i].find('\n'), std::string::npos) << "paragraph " << i << " is one line";
    }
    // The second paragraph must name the installed releases in pass order, as help.4.body does.
    expectReleasesInOrder(blocks[2]);
  }
}

}  // namespace
}  // namespace qm::i18n
