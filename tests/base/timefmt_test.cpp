/*
 * Round-trips timestamps through FormatRFC3339 and ParseRFC3339. The fraction is printed with up
 * to nine digits, without trailing zeros, and is left out when it is zero. Parsing turns numeric
 * offsets into UTC and refuses malformed text, out-of-range fields, trailing junk and a missing
 * zone.
 */
#include "base/timefmt.h"

#include <gtest/gtest.h>

#include "result_assert.h"

namespace qm {
namespace {

using namespace std::chrono;

// Builds a timestamp from a day plus a time since its midnight; for example, 500ms after 02:44:29
// prints as "02:44:29.5".
Timestamp at(sys_days day, nanoseconds since) { return Timestamp{day.time_since_epoch() + since}; }

TEST(TimeFormat, FractionHasUpToNineDigitsWithoutTrailingZeros) {
  const auto day = sys_days{2026y / December / 15};
  struct Case {
    nanoseconds since;
    const char* text;
  };
  const Case cases[] = {
      {2h + 44min + 29s, "2026-12-15T02:44:29Z"},
      {2h + 44min + 29s + 500ms, "2026-12-15T02:44:29.5Z"},
      {2h + 44min + 29s + 120us, "2026-12-15T02:44:29.00012Z"},
      {23h + 59min + 59s + 999999999ns, "2026-12-15T23:59:59.999999999Z"},
      {1ns, "2026-12-15T00:00:00.000000001Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatRFC3339(at(day, c.since)), c.text);
    auto back = ParseRFC3339(c.text);
    ASSERT_OK(back);
    EXPECT_EQ(*back, at(day, c.since));
  }
  EXPECT_EQ(FormatRFC3339(Timestamp{}), "1970-01-01T00:00:00Z");
}

TEST(TimeFormat, ParseAcceptsOffsetsAndRefusesMalformedText) {
  EXPECT_EQ(ParseRFC3339("2026-12-15T03:44:29+01:00"), ParseRFC3339("2026-12-15T02:44:29Z"));
  EXPECT_EQ(ParseRFC3339("2026-12-14T23:44:29.25-03:00"), ParseRFC3339("2026-12-15T02:44:29.25Z"));
  // The last entry is well formed yet refused, so the accepted range ends before it.
  for (const char* bad : {"", "2026-12-15", "2026-12-15T02:44:29", "2026-12-15 02:44:29Z", "2026-13-01T00:00:00Z",
                          "2026-02-30T00:00:00Z", "2026-12-15T24:00:00Z", "2026-12-15T02:44:29.Z",
                          "2026-12-15T02:44:29Zjunk", "2026-12-15T02:44:29+0100", "9999-12-31T23:59:59Z"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseRFC3339(bad).has_value());
  }
}

}  // namespace
}  // namespace qm
