// UTF-8 path texts as std::filesystem paths. Every path in this program is
// UTF-8; the library reads a narrow text in the C runtime's code page on
// Windows, so texts go through char8_t on their way in. `string()` gives
// UTF-8 back on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

inline std::filesystem::path Utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace qm
