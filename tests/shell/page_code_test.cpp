// The page's one-time code: good once, for a minute, and only itself.
#include "shell/page_code.h"

#include <gtest/gtest.h>

#include <vector>

#include "result_assert.h"

namespace qm::shell {
namespace {

using namespace std::chrono_literals;
using Clock = PageCode::Clock;

// Two codes made at the same instant must differ, so the text cannot come from the time alone;
// each is 64 lowercase hex characters.
TEST(PageCodeTest, IsFreshAndRandom) {
  const auto now = Clock::now();
  auto a = PageCode::New(now);
  auto b = PageCode::New(now);
  ASSERT_OK(a);
  ASSERT_OK(b);
  EXPECT_EQ(a->text().size(), 64u);
  EXPECT_EQ(a->text().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a->text(), b->text());
}

// Each case offers codes in turn to one fresh code made at t0.
TEST(PageCodeTest, IsTakenOnceWithinAMinute) {
  // The four kinds of offer: the code's own text, that text with its last character changed, that
  // text without its first character, and an empty string.
  enum Offer { own, wrong, truncated, empty };
  const struct {
    const char* what;
    std::vector<std::pair<Offer, Clock::duration>> offers;
    std::vector<bool> taken;
  } cases[] = {
      {"at once", {{own, 0s}}, {true}},
      {"used", {{own, 1s}, {own, 2s}}, {true, false}},
      {"at the minute's end", {{own, PageCode::kLifetime}}, {true}},
      {"past the minute", {{own, PageCode::kLifetime + 1ms}}, {false}},
      {"past the minute, then again", {{own, 61s}, {own, 62s}}, {false, false}},
      {"wrong first, then its own",
       {{wrong, 0s}, {truncated, 0s}, {empty, 0s}, {own, 1s}},
       {false, false, false, true}},
      {"from before it was made", {{own, -1s}}, {false}},
  };
  for (const auto& c : cases) {
    const auto t0 = Clock::now();
    auto code = PageCode::New(t0);
    ASSERT_OK(code);
    const std::string text = code->text();
    std::string other = text;
    // A last '0' becomes '1' and anything else becomes '0', so the wrong code keeps the full
    // length and differs in one character only.
    other.back() = other.back() == '0' ? '1' : '0';
    std::vector<bool> taken;
    // Offers go to the same code in order, so a taken code refuses later ones, while refused wrong
    // offers leave it takeable, as the case ending with its own text shows.
    for (const auto& [offer, at] : c.offers) {
      const std::string offered = offer == own         ? text
                                  : offer == wrong     ? other
                                  : offer == truncated ? text.substr(1)
                                                       : std::string();
      taken.push_back(code->redeem(offered, t0 + at));
    }
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

}  // namespace
}  // namespace qm::shell
