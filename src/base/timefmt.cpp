/*
 * Formats timestamps as RFC 3339 UTC text and parses such text back, with helpers that pad decimal
 * numbers and read fixed-width digit fields. Formatting splits the time into a civil date and a
 * time of day. Parsing checks every field in place, folds a numeric offset into UTC, and refuses
 * results whose nanosecond count would not fit in 64 bits.
 */
#include "base/timefmt.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace qm {
namespace {

using namespace std::chrono;

// Pads to width with leading zeros. FormatRFC3339 writes a year's sign itself and passes only the
// magnitude, since zeros would land before a '-'.
void putDigits(std::string& out, std::int64_t v, int width) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  (void)ec;
  auto len = static_cast<int>(end - buf.data());
  for (int i = len; i < width; ++i) out += '0';
  out.append(buf.data(), end);
}

// Reads exactly n decimal digits at pos. It is false when the text is short or a character is not
// a digit, and out is untouched then.
bool readFixed(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string FormatRFC3339(Timestamp t) {
  // Flooring rather than truncating keeps a time before 1970 in its own day with a non-negative
  // time of day: -1 ns gives 1969-12-31T23:59:59.999999999Z.
  auto day = floor<days>(t);
  year_month_day ymd{sys_days{day}};
  auto since_midnight = t - day;
  auto h = duration_cast<hours>(since_midnight);
  auto m = duration_cast<minutes>(since_midnight - h);
  auto s = duration_cast<seconds>(since_midnight - h - m);
  auto ns = (since_midnight - h - m - s).count();

  std::string out;
  out.reserve(32);
  int year = static_cast<int>(ymd.year());
  if (year < 0) {
    out += '-';
    year = -year;
  }
  putDigits(out, year, 4);
  out += '-';
  putDigits(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  putDigits(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  putDigits(out, h.count(), 2);
  out += ':';
  putDigits(out, m.count(), 2);
  out += ':';
  putDigits(out, s.count(), 2);
  if (ns != 0) {
    std::string frac;
    putDigits(frac, ns, 9);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += 'Z';
  return out;
}

std::optional<Timestamp> ParseRFC3339(std::string_view s) {
  int year = 0, month = 0, dayv = 0, hour = 0, minute = 0, second = 0;
  // At least 20 characters means the 19 of date and time plus the one read below as the fraction
  // mark or zone.
  if (!readFixed(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !readFixed(s, 5, 2, month) || s[7] != '-' ||
      !readFixed(s, 8, 2, dayv) || s[10] != 'T' || !readFixed(s, 11, 2, hour) || s[13] != ':' ||
      !readFixed(s, 14, 2, minute) || s[16] != ':' || !readFixed(s, 17, 2, second)) {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(dayv)}};
  if (!ymd.ok()) return std::nullopt;

  std::size_t pos = 19;
  std::int64_t frac_ns = 0;
  if (s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are read but dropped, so the fraction is truncated to nanoseconds.
      if (digits < 9) frac_ns = frac_ns * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales short fractions up: ".5" has one digit, so 5 becomes 500000000 ns.
    for (std::size_t i = digits; i < 9; ++i) frac_ns *= 10;
  }
  std::int64_t offset_s = 0;
  if (pos == s.size()) return std::nullopt;
  if (s[pos] == 'Z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh = 0, om = 0;
    if (!readFixed(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !readFixed(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    // "+01:00" gives 3600, which is subtracted below, so 10:00+01:00 becomes 09:00 UTC.
    offset_s = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  // Work in seconds first so that out-of-range years are refused, not wrapped.
  std::int64_t secs =
      sys_days{ymd}.time_since_epoch().count() * std::int64_t{86400} + hour * 3600 + minute * 60 + second - offset_s;
  // Keeps secs * 10^9 plus a fraction below 10^9 inside the int64 range.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (secs > limit || secs < -limit) return std::nullopt;
  return Timestamp{nanoseconds{secs * 1'000'000'000 + frac_ns}};
}

}  // namespace qm
