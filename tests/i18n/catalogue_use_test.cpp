// Every key the page (frontend/*.js) and the service (src/) name exists in
// the catalogues. Read from the source tree, so built for the host only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "i18n/catalog.h"
#include "i18n/key_scan.h"
#include "packed/packed_tree.h"

namespace qm::i18n {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string, std::less<>>;

// The page's functions whose first argument is a key (text.js, dom.js,
// dialogs.js), and the service's (Catalog::Text, Service::text,
// Service::backToCards).
const Names kPageTakers = {"text", "textParts", "heading", "para", "button", "check", "info", "waitHint"};
const Names kServiceTakers = {"Text", "text", "backToCards"};
// Folders that cannot reach the catalogues (CONTRIBUTING's levels), where a
// text() is some other reader's.
const Names kWithoutCatalogues = {"base", "packed", "core", "platform"};

// Dotted names that are no keys: the window operations of the page runtime.
const Names kNotKeys = {"window.minimise", "window.toggleMaximise", "window.startDrag"};

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<fs::path> sources(const fs::path& dir, bool recursive) {
  std::vector<fs::path> out;
  auto take = [&out](const fs::directory_entry& e) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".js" || ext == ".cpp" || ext == ".h")) out.push_back(e.path());
  };
  if (recursive) {
    for (const auto& e : fs::recursive_directory_iterator(dir)) take(e);
  } else {
    for (const auto& e : fs::directory_iterator(dir)) take(e);
  }
  return out;
}

const Table& english() {
  static const Table en = ReadTable(packed::Assets(), kEnglish).value_or(Table{});
  return en;
}

Names keyPrefixes() {
  Names out;
  for (const auto& [key, text] : english()) {
    if (key.find('.') != std::string::npos) out.insert(key.substr(0, key.find('.')));
  }
  return out;
}

// The help guide's page count, as the page writes it.
int helpPages() {
  const std::string screens = fileText(fs::path(QM_SOURCE_DIR) / "frontend" / "screens.js");
  std::smatch m;
  if (!std::regex_search(screens, m, std::regex(R"(export const HELP_PAGES = (\d+);)"))) return 0;
  return std::stoi(m[1]);
}

// Keys built at run time, by the form written in the source, and the keys
// each form can give.
std::map<std::string, std::vector<std::string>> builtKeys() {
  std::vector<std::string> faults = {"error.unknown"};
  for (auto code : kFaultCodes) faults.push_back("error." + std::string(FaultCodeText(code)));
  std::vector<std::string> titles, bodies;
  for (int n = 1; n <= helpPages(); ++n) {
    titles.push_back("help." + std::to_string(n) + ".title");
    bodies.push_back("help." + std::to_string(n) + ".body");
  }
  return {
      {"error.", faults},
      {"progress.", {"progress.done", "progress.current", "progress.next", "progress.unconfirmed"}},
      {"help.${n}.title", titles},
      {"help.${n}.body", bodies},
  };
}

void expectKnown(const fs::path& file, const test::KeyUse& use) {
  static const auto built = builtKeys();
  for (const auto& key : use.keys) {
    if (!kNotKeys.contains(key)) {
      EXPECT_TRUE(english().contains(key)) << file << " names \"" << key << "\"";
    }
  }
  for (const auto& form : use.built) {
    const auto it = built.find(form);
    if (it == built.end()) {
      ADD_FAILURE() << file << " builds keys as \"" << form << "\": list the keys it gives in builtKeys()";
      continue;
    }
    for (const auto& key : it->second) EXPECT_TRUE(english().contains(key)) << form << " gives \"" << key << "\"";
  }
}

TEST(CatalogueUse, EveryKeyThePageNamesIsInTheCatalogues) {
  const auto files = sources(fs::path(QM_SOURCE_DIR) / "frontend", false);
  ASSERT_FALSE(files.empty());
  std::size_t found = 0;
  for (const auto& file : files) {
    const auto use = test::ScanKeys(fileText(file), kPageTakers, keyPrefixes());
    found += use.keys.size();
    expectKnown(file, use);
  }
  // Most catalogue keys are the page's: a scan that finds few has gone blind.
  EXPECT_GT(found, english().size() / 2);
}

TEST(CatalogueUse, EveryKeyTheServiceNamesIsInTheCatalogues) {
  const auto files = sources(fs::path(QM_SOURCE_DIR) / "src", true);
  ASSERT_FALSE(files.empty());
  Names found;
  for (const auto& file : files) {
    const auto folder = file.lexically_relative(fs::path(QM_SOURCE_DIR) / "src").begin()->string();
    const auto use =
        test::ScanKeys(fileText(file), kWithoutCatalogues.contains(folder) ? Names{} : kServiceTakers, keyPrefixes());
    found.insert(use.keys.begin(), use.keys.end());
    expectKnown(file, use);
  }
  for (auto key : {"report.dialog.save", "photo.partial", "locked.title", "error.card_gone"}) {
    EXPECT_TRUE(found.contains(key)) << key;
  }
}

TEST(CatalogueUse, KeysBuiltAtRunTimeAreInTheCatalogues) {
  ASSERT_GT(helpPages(), 0);
  for (const auto& [form, keys] : builtKeys()) {
    SCOPED_TRACE(form);
    for (const auto& key : keys) EXPECT_TRUE(english().contains(key)) << key;
  }
}

// The scan itself, on code written the ways the page and the service name
// their keys.
TEST(CatalogueUse, TheScanFindsKeysWhereTheCodeUsesThem) {
  const Names takers = {"text", "para"};
  const Names prefixes = {"photo", "help", "progress"};
  const std::string js = R"JS(
    // para("in.a.comment") is no use
    const a = text("next");
    const b = para(v.WindowPlatform === "windows" ? "photo.one" : "plain", {}, "warning");
    let headKey = "pass";
    const key = v.Readonly ? "preview" : null;
    const table = { x: "photo.two", y: "photo-three", z: "other.name" };
    const c = text("progress." + status);
    const d = heading(`help.${n}.title`);
    const e = `${name} · ${size}`;
    if (v.Notice === "photo.partial") go("back");
  )JS";
  const auto use = test::ScanKeys(js, takers, prefixes);
  EXPECT_EQ(use.keys,
            (std::set<std::string>{"next", "photo.one", "plain", "pass", "preview", "photo.two", "photo.partial"}));
  EXPECT_EQ(use.built, (std::set<std::string>{"progress.", "help.${n}.title"}));

  const std::string cpp = R"CPP(
    inline constexpr std::string_view kAppPathsKey = "Software\\App Paths\\";
    constexpr std::string_view kRuntime = R"X(text("in.raw"))X";
    char quote = '"';
    notice_ = "photo.ambiguous";
    return {catalog->Text("locked.title"), catalog->Text("locked"), OpText("open", path, "why")};
  )CPP";
  EXPECT_EQ(test::ScanKeys(cpp, {"Text"}, {"photo", "locked"}).keys,
            (std::set<std::string>{"photo.ambiguous", "locked.title", "locked"}));
}

}  // namespace
}  // namespace qm::i18n
