// The one bridge to the service, in the two forms its hosts carry: a bound
// name with a list of arguments (the window) and a method with a posted
// body (HTTP).
#include "wizard/bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/removable_storage.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm::wizard {
namespace {

// Each test gets a fresh service with a removable-storage backend and its journal in the test's
// own folder, so nothing carries over between tests.
class BridgeCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    Options o;
    o.Storage = std::make_shared<platform::RemovableStorage>();
    o.Journal = dir_.path() + "/journal.json";
    o.Readonly = true;
    auto s = Service::New(o);
    ASSERT_OK(s);
    service_ = std::move(*s);
  }
  // Arguments arrive as JSON text; when they do not parse, a nonfatal failure is recorded and an
  // empty node is still passed to CallBound.
  Result<Answer> bound(const std::string& name, std::string_view args) {
    auto list = ParseJson(args);
    EXPECT_OK(list) << args;
    return CallBound(*service_, name, list ? *list : JsonNode{});
  }
  Result<Answer> posted(std::string_view method, std::string_view body) {
    // MethodNamed is dereferenced unchecked, so only the three known method names may be passed
    // here.
    return CallPosted(*service_, *MethodNamed(method), body);
  }
  TestDir dir_;
  std::unique_ptr<Service> service_;
  // Bound names are this prefix followed by the method name, as in prefix_ + "Act".
  const std::string prefix_{kServicePrefix};
};

TEST(BridgeMethods, ByName) {
  EXPECT_EQ(MethodNamed("Snapshot"), Method::Snapshot);
  EXPECT_EQ(MethodNamed("Act"), Method::Act);
  EXPECT_EQ(MethodNamed("CancelScan"), Method::CancelScan);
  // Matching is exact: a different case, a trailing space or an unknown name each give nullopt.
  for (const char* other : {"IsBusy", "snapshot", "", "Act ", "New"})
    EXPECT_EQ(MethodNamed(other), std::nullopt) << other;
}

TEST_F(BridgeCalls, SnapshotActAndCancelScan) {
  auto snap = bound(prefix_ + "Snapshot", "[]");
  ASSERT_OK(snap);
  EXPECT_EQ(nlohmann::json::parse(snap->json).at("State"), "welcome");

  auto acted = bound(prefix_ + "Act", R"([{"action":"locale","value":"zh-Hans"}])");
  ASSERT_OK(acted);
  EXPECT_EQ(nlohmann::json::parse(acted->json).at("Locale"), "zh-Hans");

  auto cancelled = bound(prefix_ + "CancelScan", "[]");
  ASSERT_OK(cancelled);
  // The answer is JSON text; a cancelled scan answers the literal null.
  EXPECT_EQ(cancelled->json, "null");
}

TEST_F(BridgeCalls, WrongBoundCallsFail) {
  // In order: a name without the prefix, an unknown method, Act without its request, Act with two
  // arguments, Act with a string, Snapshot with an argument, and arguments that are not a list.
  EXPECT_FALSE(bound("Snapshot", "[]").has_value());
  EXPECT_FALSE(bound(prefix_ + "IsBusy", "[]").has_value());
  EXPECT_FALSE(bound(prefix_ + "Act", "[]").has_value());
  EXPECT_FALSE(bound(prefix_ + "Act", R"([{"Action":"help"},{}])").has_value());
  EXPECT_FALSE(bound(prefix_ + "Act", R"(["help"])").has_value());
  EXPECT_FALSE(bound(prefix_ + "Snapshot", "[1]").has_value());
  EXPECT_FALSE(bound(prefix_ + "Snapshot", "{}").has_value());
}

TEST_F(BridgeCalls, PostedBodies) {
  struct Case {
    const char* method;
    const char* body;
    const char* error;  // empty: answered
  } cases[] = {
      {"Snapshot", "{}", ""},
      {"Snapshot", "{", "malformed JSON"},
      {"CancelScan", "{}", ""},
      {"CancelScan", "nope", "malformed JSON"},
      {"Act", R"({"Action":"locale","Value":"zh-Hans"})", ""},
      {"Act", "null", ""},
      {"Act", R"({"Action": "begin")", "malformed request: "},
      {"Act", R"({"Action": 5})", "malformed request: json: cannot unmarshal into field Request.Action of type string"},
      {"Act", "[1, 2]", "malformed request: json: request is not an object"},
  };
  for (const auto& c : cases) {
    auto answer = posted(c.method, c.body);
    // An empty error text marks a case that must be answered; posted bodies accept both "Action"
    // and lowercase keys, and a null body for Act.
    if (*c.error == '\0') {
      ASSERT_OK(answer) << c.method << " " << c.body;
      EXPECT_FALSE(answer->quits) << c.method << " " << c.body;
    } else {
      ASSERT_FALSE(answer.has_value()) << c.method << " " << c.body;
      // Only the start is compared, since the truncated-object case has detail after "malformed
      // request: " that is not fixed here.
      EXPECT_TRUE(answer.error().text().starts_with(c.error)) << answer.error().text();
    }
  }
}

// The host ends after the answer to "close", and only after that one.
TEST_F(BridgeCalls, CloseQuits) {
  // The answer to close still carries the state, and only it sets quits.
  auto posted_close = posted("Act", R"({"action":"close"})");
  ASSERT_OK(posted_close);
  EXPECT_TRUE(posted_close->quits);
  EXPECT_EQ(nlohmann::json::parse(posted_close->json).at("State"), "welcome");

  auto bound_close = bound(prefix_ + "Act", R"([{"Action":"close"}])");
  ASSERT_OK(bound_close);
  EXPECT_TRUE(bound_close->quits);
}

}  // namespace
}  // namespace qm::wizard
