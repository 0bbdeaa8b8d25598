// The window shell's display-free parts: what it serves, how a page call is
// read and answered, the user's languages and the report file.
#include "shell/bridge.h"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/storage.h"
#include "shell/report_file.h"
#include "test_dir.h"

namespace qm::shell {
namespace {

// Builds the in-memory tree that the Serve tests read. Keys have no leading slash, yet the tests
// expect the URL "/app.js" to answer the entry stored as "app.js".
MemoryTree Files() {
  MemoryTree t;
  t.put("index.html", "<!doctype html><p>home</p>");
  t.put("app.js", "export {};");
  t.put("style.css", "p{}");
  t.put("img/logo.svg", "<svg/>");
  return t;
}

// Both "/" and "/index.html" are expected to answer the same page with the HTML type. Streaming
// the path into each expectation shows which case failed.
TEST(ShellServe, RootAnswersIndex) {
  const auto files = Files();
  for (const char* path : {"/", "/index.html"}) {
    const Served s = Serve(files, path);
    EXPECT_EQ(s.status, 200) << path;
    EXPECT_EQ(s.contentType, "text/html; charset=utf-8") << path;
    EXPECT_EQ(s.body.text(), "<!doctype html><p>home</p>") << path;
  }
}

// The content type is expected to follow the file extension: the text types carry a UTF-8 charset
// and SVG does not. The "img/logo.svg" case checks that files in subdirectories can be reached.
TEST(ShellServe, TypesByExtension) {
  const auto files = Files();
  struct Case {
    const char* path;
    const char* type;
    const char* body;
  } cases[] = {
      {"/app.js", "text/javascript; charset=utf-8", "export {};"},
      {"/style.css", "text/css; charset=utf-8", "p{}"},
      {"/img/logo.svg", "image/svg+xml", "<svg/>"},
  };
  for (const auto& c : cases) {
    const Served s = Serve(files, c.path);
    EXPECT_EQ(s.status, 200) << c.path;
    EXPECT_EQ(s.contentType, c.type) << c.path;
    EXPECT_EQ(s.body.text(), c.body) << c.path;
  }
}

// "/shell/runtime.js" is not in Files(), so Serve must answer it from RuntimeModule() itself. The
// substring checks pin the names that page scripts use, such as call and the quellmark message
// handler.
TEST(ShellServe, RuntimeModuleIsJavaScript) {
  const Served s = Serve(Files(), "/shell/runtime.js");
  EXPECT_EQ(s.status, 200);
  EXPECT_TRUE(s.contentType.starts_with("text/javascript")) << s.contentType;
  EXPECT_EQ(s.body.text(), RuntimeModule());
  for (const char* name : {"export async function call(", "export const currentWindow", "minimise", "toggleMaximise",
                           "close", "startDrag", "messageHandlers.quellmark"}) {
    EXPECT_NE(s.body.text().find(name), std::string_view::npos) << name;
  }
}

// Each path is expected to get a plain-text 404. The cases are a missing file, a directory, a ".."
// segment (even one that would resolve back inside the tree), a doubled slash and a path without
// its leading slash.
TEST(ShellServe, MissingAndClimbingPathsAre404) {
  const auto files = Files();
  for (const char* path : {"/nope.js", "/img/", "/../index.html", "/img/../app.js", "//index.html", "index.html"}) {
    const Served s = Serve(files, path);
    EXPECT_EQ(s.status, 404) << path;
    EXPECT_EQ(s.contentType, "text/plain; charset=utf-8") << path;
  }
}

// Args are kept as raw JSON text. Both sides are parsed before comparing, so differences in
// whitespace do not matter.
TEST(ShellMessage, Reads) {
  auto m = ParseMessage(R"({"name":"quellmark/updater/internal/wizard.Service.Act","args":[{"Action":"help"}]})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->name, "quellmark/updater/internal/wizard.Service.Act");
  EXPECT_EQ(nlohmann::json::parse(m->args), nlohmann::json::parse(R"([{"Action":"help"}])"));
  EXPECT_FALSE(IsWindowOperation(*m));

  // With no args the message defaults to "[]", and "window.close" counts as a window operation.
  auto w = ParseMessage(R"({"name":"window.close"})");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->args, "[]");
  EXPECT_TRUE(IsWindowOperation(*w));

  // These are rejected: empty text, a non-object, truncated JSON, a missing or non-string name,
  // and args given as an object rather than an array.
  for (const char* bad : {"", "[]", "{", R"({"args":[]})", R"({"name":3})", R"({"name":"x","args":{}})"}) {
    EXPECT_FALSE(ParseMessage(bad).has_value()) << bad;
  }
}

// Each test gets a fresh service whose journal path lies in its own temporary directory. SetUp
// stops the test if Service::New fails.
class ShellCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    wizard::Options o;
    o.Storage = std::make_shared<platform::RemovableStorage>();
    o.Journal = dir_.path() + "/journal.json";
    o.Readonly = true;
    auto s = wizard::Service::New(o);
    ASSERT_TRUE(s.has_value()) << s.error().text();
    service_ = std::move(*s);
  }
  // Wraps the name and args into a Message, the same way a page call arrives.
  Result<std::string> call(std::string name, std::string args) {
    return CallService(*service_, Message{std::move(name), std::move(args)});
  }
  TestDir dir_;
  std::unique_ptr<wizard::Service> service_;
};

// A fresh service reports the "welcome" state. Act with lowercase keys still sets the locale, and
// CancelScan answers the JSON text "null".
TEST_F(ShellCalls, SnapshotActAndCancelScan) {
  const std::string prefix(kServicePrefix);
  auto snap = call(prefix + "Snapshot", "[]");
  ASSERT_TRUE(snap.has_value()) << snap.error().text();
  EXPECT_EQ(nlohmann::json::parse(*snap).at("State"), "welcome");

  auto acted = call(prefix + "Act", R"([{"action":"locale","value":"zh-Hans"}])");
  ASSERT_TRUE(acted.has_value()) << acted.error().text();
  EXPECT_EQ(nlohmann::json::parse(*acted).at("Locale"), "zh-Hans");

  auto cancelled = call(prefix + "CancelScan", "[]");
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(*cancelled, "null");
}

// Calls must fail in each of these cases: no service prefix, a name that is not offered, Act with
// zero or two requests, a string request, or Snapshot given an argument.
TEST_F(ShellCalls, WrongCallsFail) {
  const std::string prefix(kServicePrefix);
  EXPECT_FALSE(call("Snapshot", "[]").has_value());
  EXPECT_FALSE(call(prefix + "IsBusy", "[]").has_value());
  EXPECT_FALSE(call(prefix + "Act", "[]").has_value());
  EXPECT_FALSE(call(prefix + "Act", R"([{"Action":"help"},{}])").has_value());
  EXPECT_FALSE(call(prefix + "Act", R"(["help"])").has_value());
  EXPECT_FALSE(call(prefix + "Snapshot", "[1]").has_value());
}

// Encoding suffixes and "@" modifiers are dropped, "_" becomes "-", duplicates keep their first
// position, and C and POSIX are skipped. So the first list of five names yields two tags.
TEST(ShellLanguages, TagsFromLocaleNames) {
  EXPECT_EQ(LanguageTags({"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}), (std::vector<std::string>{"zh-CN", "zh"}));
  EXPECT_EQ(LanguageTags({"de_DE@euro", "de_DE", "de", "en_GB", "de", "C"}),
            (std::vector<std::string>{"de-DE", "de", "en-GB"}));
  EXPECT_TRUE(LanguageTags({"C.UTF-8", "C", "POSIX"}).empty());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The file is expected to be created with mode 0600 and fully replaced by the second write,
// leaving "{}" with no bytes left over from the longer first text.
TEST(ShellReportFile, CreatedPrivateAndReplaced) {
  TestDir dir;
  const std::string path = dir.path() + "/report.json";
  ASSERT_TRUE(WriteReportFile(path, R"({"long":"first report text"})").has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(path), R"({"long":"first report text"})");

  ASSERT_TRUE(WriteReportFile(path, "{}").has_value());
  EXPECT_EQ(ReadFile(path), "{}");
}

// A missing parent directory is not created. The error text begins with "open", the path and a
// colon.
TEST(ShellReportFile, ErrorsAreReturned) {
  TestDir dir;
  auto st = WriteReportFile(dir.path() + "/missing/report.json", "{}");
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().text().starts_with("open " + dir.path() + "/missing/report.json: ")) << st.error().text();
}

}  // namespace
}  // namespace qm::shell
