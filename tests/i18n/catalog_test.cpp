// Lookup, placeholders, fallback, loading failures and tag normalisation,
// on small catalogues held in memory.
#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "result_assert.h"

namespace qm::i18n {
namespace {

// The Chinese table leaves "blank.zh" empty and lacks "only.en" to exercise fallback. "only.zh"
// exists only in Chinese, and "twice" repeats a placeholder.
MemoryTree smallTree() {
  MemoryTree tree;
  tree.put("locales/en.json", R"({
    "page": "Page {{page}} of {{total}}",
    "only.en": "English only",
    "blank.zh": "English fallback",
    "blank.both": "",
    "twice": "{{a}} and {{a}}, then {{b}}",
    "hello": "Hello"
  })");
  tree.put("locales/zh-Hans.json", R"({
    "page": "第 {{page}} 页，共 {{total}} 页",
    "blank.zh": "",
    "blank.both": "",
    "only.zh": "只有中文",
    "hello": "你好"
  })");
  return tree;
}

Catalog loadSmall() {
  auto catalog = Load(smallTree());
  // EXPECT_OK records a failure without stopping the test. value_or then hands back an empty
  // Catalog, so the later checks fail on content instead of reading an absent value.
  EXPECT_OK(catalog);
  return catalog.value_or(Catalog{});
}

TEST(Catalog, LoadStartsInEnglish) { EXPECT_EQ(loadSmall().Locale, "en"); }

TEST(Catalog, TextLooksUpFallsBackAndFillsPlaceholders) {
  struct Case {
    const char* name;
    const char* locale;
    const char* key;
    std::vector<std::string_view> args;
    std::string want;
  };
  // Arguments are name/value pairs. Pairs are applied in order and each applies once:
  // {"page","{{total}}","total","5"} first gives "Page {{total}} of {{total}}", then "Page 5 of
  // 5". A value naming its own placeholder is not filled again.
  const Case cases[] = {
      {"all pairs", "en", "page", {"page", "2", "total", "5"}, "Page 2 of 5"},
      {"pair missing", "en", "page", {"page", "2"}, "Page 2 of {{total}}"},
      {"odd last argument ignored", "en", "page", {"page", "2", "total"}, "Page 2 of {{total}}"},
      {"no arguments", "en", "page", {}, "Page {{page}} of {{total}}"},
      {"unknown name left alone", "en", "page", {"pages", "2"}, "Page {{page}} of {{total}}"},
      {"chinese", "zh-Hans", "page", {"total", "5", "page", "2"}, "第 2 页，共 5 页"},
      {"every occurrence", "en", "twice", {"a", "x", "b", "y"}, "x and x, then y"},
      {"later pair fills an earlier value", "en", "page", {"page", "{{total}}", "total", "5"}, "Page 5 of 5"},
      {"value holding its own placeholder", "en", "page", {"page", "{{page}}"}, "Page {{page}} of {{total}}"},
      {"empty value", "en", "page", {"page", ""}, "Page  of {{total}}"},
      {"chinese lacks key", "zh-Hans", "only.en", {}, "English only"},
      {"chinese text empty", "zh-Hans", "blank.zh", {}, "English fallback"},
      {"neither has key", "zh-Hans", "no.such.key", {}, "no.such.key"},
      {"both texts empty", "zh-Hans", "blank.both", {}, "blank.both"},
      {"english never borrows chinese", "en", "only.zh", {}, "only.zh"},
      {"missing key is not filled", "en", "{{page}}", {"page", "2"}, "{{page}}"},
      {"language without table", "fr", "hello", {}, "Hello"},
      {"empty language", "", "hello", {}, "Hello"},
      {"language names are exact", "zh-hans", "hello", {}, "Hello"},
  };
  Catalog catalog = loadSmall();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One catalogue is reused and only Locale is reassigned, so every case sees the same loaded
    // tables whatever ran before it.
    catalog.Locale = c.locale;
    EXPECT_EQ(catalog.Text(c.key, c.args), c.want);
  }
}

// A default-constructed Catalog holds no tables, so Text returns the key itself and ignores the
// arguments.
TEST(Catalog, UnloadedCatalogShowsKeys) { EXPECT_EQ(Catalog{}.Text("page", {"page", "2"}), "page"); }

TEST(Catalog, LoadFailsWithoutPartialCatalogue) {
  const std::string good = R"({"hello": "Hello"})";
  struct Case {
    const char* name;
    const char* path;  // the file replaced (or removed when content is null)
    const char* content;
    std::string want;  // expected error text
  };
  // A missing file gives an "open" error, and bad content a "decode" error naming the key or the
  // shape. notFound() is expected only for the missing file.
  const Case cases[] = {
      {"english missing", "locales/en.json", nullptr, "open locales/en.json: file does not exist"},
      {"chinese missing", "locales/zh-Hans.json", nullptr, "open locales/zh-Hans.json: file does not exist"},
      {"number value", "locales/zh-Hans.json", R"({"hello": 1})",
       "decode locales/zh-Hans.json: value of \"hello\" is not a string"},
      {"null value", "locales/en.json", R"({"hello": null})",
       "decode locales/en.json: value of \"hello\" is not a string"},
      {"nested object", "locales/en.json", R"({"a": {"b": "c"}})",
       "decode locales/en.json: value of \"a\" is not a string"},
      {"array", "locales/en.json", R"(["Hello"])", "decode locales/en.json: catalogue is not a JSON object"},
      {"bare string", "locales/en.json", R"("Hello")", "decode locales/en.json: catalogue is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from two valid files and then breaks exactly one, so the error can only
    // come from that file.
    MemoryTree tree;
    tree.put("locales/en.json", good);
    tree.put("locales/zh-Hans.json", good);
    if (c.content == nullptr) {
      tree.remove(c.path);
    } else {
      tree.put(c.path, c.content);
    }
    auto catalog = Load(tree);
    // Load must fail as a whole, with no catalogue holding just the language that did load.
    ASSERT_FALSE(catalog.has_value());
    EXPECT_EQ(catalog.error().text(), c.want);
    EXPECT_EQ(catalog.error().notFound(), c.content == nullptr);
  }
}

TEST(Catalog, MalformedJsonFailsWithDecoderMessage) {
  // The inputs are empty text, an unclosed brace, a trailing comma, text after the object, an
  // invalid UTF-8 byte, and single quotes.
  const char* bad[] = {"", "{", R"({"a": "b",})", R"({"a": "b"} trailing)", "{\"a\": \"\xff\"}", R"({'a': 'b'})"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    MemoryTree tree;
    tree.put("locales/en.json", R"({"a": "b"})");
    tree.put("locales/zh-Hans.json", text);
    auto catalog = Load(tree);
    ASSERT_FALSE(catalog.has_value());
    // Only the prefix is fixed. The second check requires the decoder to add some message of its
    // own after it.
    EXPECT_TRUE(catalog.error().text().starts_with("decode locales/zh-Hans.json: ")) << catalog.error().text();
    EXPECT_GT(catalog.error().text().size(), std::string("decode locales/zh-Hans.json: ").size());
  }
}

TEST(Catalog, ReadTableGivesOneLanguage) {
  auto table = ReadTable(smallTree(), "zh-Hans");
  ASSERT_OK(table);
  // The Chinese table holds five keys: every key in its file, including the two with empty texts.
  EXPECT_EQ(table->size(), 5u);
  EXPECT_EQ(table->at("hello"), "你好");
  // Asking for a language with no file fails with an error that reports notFound().
  EXPECT_TRUE(ReadTable(smallTree(), "fr").error().notFound());
}

TEST(Locale, NormalisesTags) {
  struct Case {
    const char* tag;
    const char* want;
  };
  // The table pins the mapping edge by edge: case and "_" or "-" do not matter, and simplified or
  // mainland tags give "zh-Hans". Traditional tags, a leading blank, a bare "zh-", "zhcn" and
  // "cmn-zh-cn" all give "en".
  const Case cases[] = {
      {"zh_CN", "zh-Hans"},
      {"ZH-cn-x", "zh-Hans"},
      {"zh-Hans-HK", "zh-Hans"},
      {"zh", "zh-Hans"},
      {"zh_SG", "zh-Hans"},
      {"ZH", "zh-Hans"},
      {"zh_hans", "zh-Hans"},
      {"x-ZH_HANS", "zh-Hans"},
      {"zh-cnx", "zh-Hans"},
      {"zh-TW", "en"},
      {"zh-Hant", "en"},
      {"zh-HK", "en"},
      {"chinese", "en"},
      {"", "en"},
      {"en", "en"},
      {"en-US", "en"},
      {"fr", "en"},
      {"zh-", "en"},
      {" zh", "en"},
      {"zhcn", "en"},
      {"cmn-zh-cn", "en"},
      {"zh-Hant-CN", "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(NearestLocale(c.tag), c.want);
  }
}

}  // namespace
}  // namespace qm::i18n
