/*
 * Hash of text through its bytes, and ToHex, which writes each digest byte as two lower-case
 * hexadecimal digits.
 */
#include "base/hash.h"

namespace qm {

std::string Hash(std::string_view bytes) {
  return Hash(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string detail::ToHex(std::span<const unsigned char> digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // High nibble first, so 0xA5 becomes "a5".
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 0x0f];
  }
  return out;
}

}  // namespace qm
