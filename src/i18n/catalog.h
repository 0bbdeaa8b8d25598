// Message catalogues: one flat table from dotted key to text per language,
// packed at "locales/en.json" and "locales/zh-Hans.json".
//
// Text() never fails: a key missing (or empty) in the current language falls
// back to English, then to the key itself, so a gap in a catalogue shows up
// on screen as its key instead of an empty label. Placeholders are written
// {{name}} and filled from name/value pairs.
//
// A Catalog is read-only after Load apart from its Locale, so it may be read
// from any thread.
#pragma once

#include <array>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/asset_tree.h"
#include "base/error.h"

namespace qm::i18n {

// The catalogues' languages; English is the one every other falls back to.
inline constexpr std::string_view kEnglish = "en";
inline constexpr std::string_view kChinese = "zh-Hans";
inline constexpr std::array<std::string_view, 2> kLanguages = {kEnglish, kChinese};
// Each language by its own name, as the page offers it.
inline constexpr std::array<std::string_view, 2> kLanguageNames = {"English", "简体中文"};
// The page's rule for the browser's language (in lower case), stricter than
// NearestLocale: exactly these tags pick Chinese; any other picks English.
inline constexpr std::array<std::string_view, 4> kChineseBrowserTags = {"zh", "zh-cn", "zh-sg", "zh-hans"};

// One language's catalogue, key to text.
using Table = std::map<std::string, std::string, std::less<>>;

class Catalog {
 public:
  // The language Text() uses; "en" after Load. A language without a table
  // behaves as English.
  std::string Locale{kEnglish};

  // `args` are name, value, name, value, ...; pairs are applied in order,
  // each to the result of the one before; an odd last argument is ignored.
  std::string Text(std::string_view key, std::span<const std::string_view> args) const;
  std::string Text(std::string_view key, std::initializer_list<std::string_view> args = {}) const {
    return Text(key, std::span<const std::string_view>(args.begin(), args.size()));
  }

 private:
  friend Result<Catalog> Load(const AssetTree& tree);
  std::map<std::string, Table, std::less<>> messages_;
};

// Reads both catalogues. A read error is returned unchanged; a file that is
// not a JSON object of strings fails with the decoder's message. No partial
// catalogue is ever returned.
Result<Catalog> Load(const AssetTree& tree);

// Reads and decodes "locales/<language>.json" alone (the page gets the whole
// table of the current language).
Result<Table> ReadTable(const AssetTree& tree, std::string_view language);

// The language choices follow two rules. The one given at start-up is a
// free-form tag ("zh_CN", "ZH-Hans-HK", "fr"), taken as the nearest
// catalogue language, English when none is near.
std::string NearestLocale(std::string_view tag);
// The page's choice is taken only when it names a catalogue exactly.
bool IsCatalogLocale(std::string_view name);

}  // namespace qm::i18n
