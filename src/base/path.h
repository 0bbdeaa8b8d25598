// Path texts. Every path in this program is UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// The system's own separator, the one CleanPath writes.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The shortest path naming the same file by lexical means alone: redundant
// separators, "." and resolvable ".." elements removed, "." for nothing
// left. Links are not looked at. On Windows "/" also separates and is
// written "\", and a volume name ("C:", "\\server\share") stays in front
// (path_posix.cpp, path_windows.cpp).
std::string CleanPath(std::string_view path);

namespace detail {
// The system's rules that CleanPath follows.
bool IsSeparator(char c);
std::size_t VolumeLength(std::string_view path);
}  // namespace detail

// The folder part and the last element of a path, split at the system's
// separators ("/"; on Windows also "\", after a volume name).
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
// `dir` joined with `name` by the system's separator.
std::string JoinPath(const std::string& dir, const std::string& name);
// The last element of a path recorded on any system: "/" and "\" both
// separate, trailing separators are dropped, nothing becomes ".". A report
// never carries a folder of a path that another system wrote.
std::string_view LastPathElement(std::string_view path);

// A UTF-8 path text as a std::filesystem path. The library reads a narrow
// text in the C runtime's code page on Windows, so texts go through char8_t
// on their way in. `string()` gives UTF-8 back on every system.
inline std::filesystem::path Utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace qm
