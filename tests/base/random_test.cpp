#include "base/random.h"

#include <gtest/gtest.h>

#include <set>

#include "result_assert.h"

namespace qm {
namespace {

TEST(RandomTest, HexHasTwoDigitsPerByteAndDiffersBetweenCalls) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto hex = RandomHex(32);
    ASSERT_OK(hex);
    ASSERT_EQ(hex->size(), 64u);
    EXPECT_EQ(hex->find_first_not_of("0123456789abcdef"), std::string::npos) << *hex;
    seen.insert(*hex);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(RandomTest, BytesUseTheWholeRange) {
  // 4 KiB of real randomness leaves no byte's high or low bit unused.
  auto bytes = RandomBytes(4096);
  ASSERT_TRUE(bytes);
  // OR starts at zero and AND starts at all ones, so after the loop they show whether every bit
  // was set in some byte and cleared in some byte.
  unsigned char all_or = 0, all_and = 0xff;
  for (auto b : *bytes) {
    all_or = static_cast<unsigned char>(all_or | b);
    all_and = static_cast<unsigned char>(all_and & b);
  }
  EXPECT_EQ(all_or, 0xff);
  EXPECT_EQ(all_and, 0x00);
}

TEST(RandomTest, ConstantTimeEquality) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"xbc", "abc", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualInConstantTime(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace qm
