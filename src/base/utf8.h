// Small UTF-8 helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// Length of the valid UTF-8 sequence starting at s[i] (1 to 4), or 0 when the
// bytes there are not one (overlong forms and surrogates included).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

// `s` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ToValidUtf8(std::string_view s);

}  // namespace qm
