#include "i18n/catalog.h"
#include "base/ascii.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

namespace qm::i18n {
namespace {

std::string tablePath(std::string_view language) { return "locales/" + std::string(language) + ".json"; }

// Decodes one catalogue file. nlohmann reports bad JSON (including invalid
// UTF-8 and trailing data) by exception; it stops here as an error value.
Result<Table> decode(std::string_view path, std::string_view text) {
  const std::string where = "decode " + std::string(path) + ": ";
  try {
    const auto doc = nlohmann::json::parse(text);
    if (!doc.is_object()) return fail(Error::plain(where + "catalogue is not a JSON object"));
    Table table;
    for (const auto& [key, value] : doc.items()) {
      if (!value.is_string()) {
        return fail(Error::plain(where + "value of \"" + key + "\" is not a string"));
      }
      table.insert_or_assign(key, value.get<std::string>());
    }
    return table;
  } catch (const std::exception& e) {
    return fail(Error::plain(where + e.what()));
  }
}

// The non-empty text of `key` in `table`, or nullptr.
const std::string* find(const Table* table, std::string_view key) {
  if (table == nullptr) return nullptr;
  auto it = table->find(key);
  if (it == table->end() || it->second.empty()) return nullptr;
  return &it->second;
}

// Replaces every "{{name}}" in `text`, left to right; the inserted value is
// not searched again, so a value holding its own placeholder cannot loop.
void fill(std::string& text, std::string_view name, std::string_view value) {
  const std::string mark = "{{" + std::string(name) + "}}";
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
}

}  // namespace

Result<Table> ReadTable(const AssetTree& tree, std::string_view language) {
  const std::string path = tablePath(language);
  auto blob = QM_TRY(tree.read(path));
  return decode(path, blob.text());
}

Result<Catalog> Load(const AssetTree& tree) {
  Catalog catalog;
  for (std::string_view language : {kEnglish, kChinese}) {
    auto table = QM_TRY(ReadTable(tree, language));
    catalog.messages_.emplace(std::string(language), std::move(table));
  }
  return catalog;
}

std::string Catalog::Text(std::string_view key, std::span<const std::string_view> args) const {
  auto tableOf = [this](std::string_view language) -> const Table* {
    auto it = messages_.find(language);
    return it == messages_.end() ? nullptr : &it->second;
  };
  const std::string* found = find(tableOf(Locale), key);
  if (found == nullptr) found = find(tableOf(kEnglish), key);
  if (found == nullptr) return std::string(key);

  std::string text = *found;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) fill(text, args[i], args[i + 1]);
  return text;
}

std::string NearestLocale(std::string_view tag) {
  std::string t = AsciiLowered(tag);
  std::ranges::replace(t, '_', '-');
  if (t == "zh" || t.contains("zh-hans") || t.starts_with("zh-cn") || t.starts_with("zh-sg")) {
    return std::string(kChinese);
  }
  return std::string(kEnglish);
}

bool IsCatalogLocale(std::string_view name) { return std::ranges::find(kLanguages, name) != kLanguages.end(); }

}  // namespace qm::i18n
