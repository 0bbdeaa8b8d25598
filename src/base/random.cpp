/*
 * Turns random bytes into lower-case hex, and compares two texts in a time that does not depend on
 * where they differ.
 */
#include "base/random.h"

#include <cstdint>
#include <vector>

namespace qm {

Result<std::string> RandomHex(std::size_t count) {
  auto bytes = RandomBytes(count);
  if (!bytes) return fail(bytes.error());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (const std::uint8_t b : *bytes) {
    // The high nibble goes first, so byte 0x3a becomes "3a".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  return hex;
}

bool EqualInConstantTime(std::string_view a, std::string_view b) {
  // The length of a secret is no secret; its bytes are.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // OR-ing every XOR keeps any difference without leaving the loop early.
  for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

}  // namespace qm
