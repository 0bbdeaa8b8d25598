// The window shell's display-free parts: what it serves, how a page call is
// read, and the user's languages.
#include "shell/window_bridge.h"

#include <gtest/gtest.h>

#include "result_assert.h"

namespace qm::shell {
namespace {

// Builds an in-memory tree of four files; each test calls it again, so every test starts from the
// same unaltered files.
MemoryTree Files() {
  MemoryTree t;
  t.put("index.html", "<!doctype html><p>home</p>");
  t.put("app.js", "export {};");
  t.put("style.css", "p{}");
  t.put("img/logo.svg", "<svg/>");
  return t;
}

TEST(ShellServe, RootAnswersIndex) {
  const auto files = Files();
  // Both the bare root and the explicit index path must give the same page, status and HTML type.
  for (const char* path : {"/", "/index.html"}) {
    const Served s = Serve(files, path);
    EXPECT_EQ(s.status, 200) << path;
    EXPECT_EQ(s.contentType, "text/html; charset=utf-8") << path;
    EXPECT_EQ(s.body.text(), "<!doctype html><p>home</p>") << path;
  }
}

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
  // The content type is chosen by the file's extension. The text types carry a UTF-8 charset,
  // while the SVG type carries none.
  for (const auto& c : cases) {
    const Served s = Serve(files, c.path);
    EXPECT_EQ(s.status, 200) << c.path;
    EXPECT_EQ(s.contentType, c.type) << c.path;
    EXPECT_EQ(s.body.text(), c.body) << c.path;
  }
}

TEST(ShellServe, RuntimeModuleIsJavaScript) {
  const Served s = ServeWindow(Files(), "/shell/runtime.js");
  EXPECT_EQ(s.status, 200);
  EXPECT_TRUE(s.contentType.starts_with("text/javascript")) << s.contentType;
  // The served body must be exactly what RuntimeModule() returns, so the two cannot drift apart.
  EXPECT_EQ(s.body.text(), RuntimeModule());
  // Each name is only looked for as a substring of the module's text; the script is not parsed.
  for (const char* name : {"export async function call(", "export const currentWindow", "minimise", "toggleMaximise",
                           "close", "startDrag", "messageHandlers.quellmark"}) {
    EXPECT_NE(s.body.text().find(name), std::string_view::npos) << name;
  }
}

TEST(ShellServe, MissingAndClimbingPathsAre404) {
  const auto files = Files();
  // The cases are a missing file, a directory with a trailing slash, parent-directory steps, a
  // doubled slash, and a path without its leading slash. Each must give 404 in both serve
  // functions, with a plain-text type.
  for (const char* path : {"/nope.js", "/img/", "/../index.html", "/img/../app.js", "//index.html", "index.html"}) {
    for (const Served& s : {Serve(files, path), ServeWindow(files, path)}) {
      EXPECT_EQ(s.status, 404) << path;
      EXPECT_EQ(s.contentType, "text/plain; charset=utf-8") << path;
    }
  }
}

// The HTTP host serves the same tree; the window's runtime is the window's own.
TEST(ShellServe, RuntimeOnlyInTheWindow) {
  // The runtime path is 404 from Serve but is expected from ServeWindow, while both give the same
  // index page at the root.
  EXPECT_EQ(Serve(Files(), "/shell/runtime.js").status, 404);
  const Served page = ServeWindow(Files(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.text(), "<!doctype html><p>home</p>");
}

TEST(ShellMessage, Reads) {
  // A page call is a JSON object with a string "name" and an "args" array; each argument stays a
  // JsonNode tree for the caller to read.
  auto m = ParseMessage(R"({"name":"quellmark/updater/internal/wizard.Service.Act","args":[{"Action":"help"}]})");
  ASSERT_OK(m);
  EXPECT_EQ(m->name, "quellmark/updater/internal/wizard.Service.Act");
  ASSERT_EQ(m->args.type, JsonNode::Type::array);
  ASSERT_EQ(m->args.items.size(), 1u);
  const JsonNode& request = m->args.items[0];
  ASSERT_EQ(request.type, JsonNode::Type::object);
  ASSERT_EQ(request.members.size(), 1u);
  EXPECT_EQ(request.members[0].first, "Action");
  EXPECT_EQ(request.members[0].second.text, "help");
  EXPECT_FALSE(IsWindowOperation(*m));

  // When "args" is left out, the message parses with an empty array. A name under "window." is
  // taken as a window operation.
  auto w = ParseMessage(R"({"name":"window.close"})");
  ASSERT_OK(w);
  EXPECT_EQ(w->args.type, JsonNode::Type::array);
  EXPECT_TRUE(w->args.items.empty());
  EXPECT_TRUE(IsWindowOperation(*w));

  // The rejected cases are empty text, a top-level array, truncated JSON, no name, a non-string
  // name, and "args" given as an object.
  for (const char* bad : {"", "[]", "{", R"({"args":[]})", R"({"name":3})", R"({"name":"x","args":{}})"}) {
    EXPECT_FALSE(ParseMessage(bad).has_value()) << bad;
  }
}

TEST(ShellLanguages, TagsFromLocaleNames) {
  // Encoding suffixes are dropped, "_" becomes "-", "C" is skipped, and repeated tags collapse,
  // keeping the order of first appearance.
  EXPECT_EQ(LanguageTags({"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}), (std::vector<std::string>{"zh-CN", "zh"}));
  // An "@euro" modifier is dropped too, so "de_DE@euro" and "de_DE" give one "de-DE". The later
  // repeated "de" adds nothing.
  EXPECT_EQ(LanguageTags({"de_DE@euro", "de_DE", "de", "en_GB", "de", "C"}),
            (std::vector<std::string>{"de-DE", "de", "en-GB"}));
  // Locale names that carry no language give an empty list, not a default tag.
  EXPECT_TRUE(LanguageTags({"C.UTF-8", "C", "POSIX"}).empty());
}

}  // namespace
}  // namespace qm::shell
