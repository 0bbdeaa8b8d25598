#include <string_view>

#include "core/firmware.h"
#include "core/photo.h"

namespace qm {
namespace {

// Compares `s` (UTF-8) with the ASCII `want` under simple Unicode case
// folding. Besides the ASCII letters, only two characters fold onto an ASCII
// letter: U+017F LATIN SMALL LETTER LONG S onto "s" and U+212A KELVIN SIGN
// onto "k". Every other non-ASCII character, and any byte that is not valid
// UTF-8, therefore differs from every ASCII character.
bool equalFoldASCII(std::string_view s, std::string_view want) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t i = 0;
  for (char w : want) {
    if (i >= s.size()) return false;
    char got = s[i];
    if (static_cast<unsigned char>(got) < 0x80) {
      i += 1;
    } else if (s.substr(i, 2) == "\xC5\xBF") {
      got = 's';
      i += 2;
    } else if (s.substr(i, 3) == "\xE2\x84\xAA") {
      got = 'k';
      i += 3;
    } else {
      return false;
    }
    if (lower(got) != lower(w)) return false;
  }
  return i == s.size();
}

}  // namespace

bool Eligible(const Photo& p) {
  return equalFoldASCII(p.Make, "Quellmark") && p.Model == "KV270" && StartingPass(p.Software).has_value();
}

}  // namespace qm
