// ASCII letter case, independent of the C locale: names, language tags,
// header names and file extensions are compared this way, never by
// std::tolower (which follows the process locale).
#pragma once

#include <string>
#include <string_view>

namespace qm {

constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLetter(char c) { return IsAsciiUpper(c) || (c >= 'a' && c <= 'z'); }
constexpr char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

constexpr bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Simple Unicode case folding as far as ASCII names need it: ASCII letters
// fold to lower case, and the only two non-ASCII letters that fold onto an
// ASCII one, U+017F LATIN SMALL LETTER LONG S ("s") and U+212A KELVIN SIGN
// ("k"), fold to it. Everything else, invalid UTF-8 included, stays as it is,
// so it differs from every ASCII letter.
inline std::string FoldName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with("\xC5\xBF")) {
      out += 's';
      i += 1;
    } else if (text.substr(i).starts_with("\xE2\x84\xAA")) {
      out += 'k';
      i += 2;
    } else {
      out += AsciiLower(text[i]);
    }
  }
  return out;
}

}  // namespace qm
