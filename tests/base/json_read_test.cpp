// The JSON reader on hostile nesting: deep input is refused with a clear
// error instead of exhausting the stack while the tree is built or freed.
#include "base/json_read.h"

#include <gtest/gtest.h>

#include <string>

#include "result_assert.h"

namespace qm {
namespace {

// `depth` containers opened with `open` around `inner`, each closed again.
std::string nested(std::size_t depth, std::string_view open, std::string_view close, std::string_view inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Walks down the first child of each container, counting every array or object on the path, an
// empty last one included; the scalar at the bottom adds nothing. For nested(3, "[", "]") it
// passes three arrays and returns 3.
std::size_t depthOf(const JsonNode& root) {
  std::size_t depth = 0;
  for (const JsonNode* n = &root;;) {
    if (n->type == JsonNode::Type::array && !n->items.empty()) {
      n = &n->items.front();
    } else if (n->type == JsonNode::Type::object && !n->members.empty()) {
      n = &n->members.front().second;
    } else {
      return depth + (n->type == JsonNode::Type::array || n->type == JsonNode::Type::object ? 1 : 0);
    }
    ++depth;
  }
}

TEST(JsonRead, NestingUpToTheLimitIsRead) {
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
    SCOPED_TRACE(open);
    auto got = ParseJson(nested(kJsonMaxDepth, open, close));
    ASSERT_OK(got);
    // Exactly kJsonMaxDepth levels, of arrays or of objects, must parse whole.
    EXPECT_EQ(depthOf(*got), kJsonMaxDepth);
  }
}

TEST(JsonRead, DeeperNestingIsRefused) {
  const std::string refused = "JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
  struct Case {
    const char* name;
    std::string text;
  };
  // The mixed case opens an array and an object per unit, so kJsonMaxDepth units nest twice the
  // limit; the unclosed cases must get the depth error, not one for their missing closers.
  const Case cases[] = {
      {"arrays one level too deep", nested(kJsonMaxDepth + 1, "[", "]")},
      {"objects one level too deep", nested(kJsonMaxDepth + 1, "{\"a\":", "}")},
      {"arrays and objects mixed", nested(kJsonMaxDepth, "[{\"k\":", "}]")},
      {"64 Ki brackets, never closed", std::string(64 * 1024, '[')},
      {"a megabyte of brackets", nested(512 * 1024, "[", "]")},
      {"a megabyte of objects, never closed", nested(200 * 1024, "{\"\":", "", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseJson(c.text);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), refused);
    // The refusal carries no fault in its chain.
    EXPECT_EQ(got.error().findFault(), nullptr);
  }
}

}  // namespace
}  // namespace qm
