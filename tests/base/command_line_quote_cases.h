// Arguments and how a Windows command line must carry them; the Windows
// test hands each to the system's own split as well.
#pragma once

#include <string_view>

namespace qm::test {

struct QuoteCase {
  const char* name;
  std::string_view arg;
  std::string_view quoted;
};

inline constexpr QuoteCase kQuoteCases[] = {
    {"plain", "abc", "abc"},
    {"empty", "", "\"\""},
    {"blank", "a b", "\"a b\""},
    {"tab", "a\tb", "\"a\tb\""},
    {"line break", "a\nb", "\"a\nb\""},
    {"quote", "a\"b", "\"a\\\"b\""},
    {"quote alone", "\"", "\"\\\"\""},
    {"backslashes without a quote stay", "C:\\dir\\", "C:\\dir\\"},
    {"a lone backslash", "\\", "\\"},
    {"trailing backslash before the closing quote", "C:\\my dir\\", "\"C:\\my dir\\\\\""},
    {"backslashes before a quote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"backslashes inside", "a\\\\b c", "\"a\\\\b c\""},
    {"address with its fragment", "--app=http://127.0.0.1:49152/#secret=0a1b",
     "--app=http://127.0.0.1:49152/#secret=0a1b"},
    {"profile under a user name with blanks and letters beyond ASCII",
     "--user-data-dir=C:\\Users\\Zo\xC3\xAB \xE5\xBC\xA0\\AppData\\Roaming\\QuellmarkFirmwareUpdater\\browser",
     "\"--user-data-dir=C:\\Users\\Zo\xC3\xAB \xE5\xBC\xA0\\AppData\\Roaming\\QuellmarkFirmwareUpdater\\browser\""},
};

}  // namespace qm::test
