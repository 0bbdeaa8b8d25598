// The quoting against the system's own split of a command line.
// First: it sets up <windows.h> the way every Windows file here has it.
#include "base/win32.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/command_line_quote.h"
#include "command_line_quote_cases.h"
#include "result_assert.h"

namespace qm {
namespace {

std::vector<std::string> Split(const std::string& line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(win::WidenLossy(line).c_str(), &count);
  std::vector<std::string> args;
  for (int i = 0; argv != nullptr && i < count; ++i) args.push_back(win::Narrow(argv[i]));
  ::LocalFree(argv);
  return args;
}

TEST(CommandLineQuoteWindowsTest, TheSystemSplitGivesEveryArgumentBack) {
  const std::string program = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
  std::vector<std::string> all;
  for (const auto& c : test::kQuoteCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> one = {std::string(c.arg)};
    auto line = JoinCommandLine(program, one);
    ASSERT_OK(line);
    EXPECT_EQ(Split(*line), (std::vector<std::string>{program, std::string(c.arg)}));
    all.emplace_back(c.arg);
  }
  auto line = JoinCommandLine(program, all);
  ASSERT_TRUE(line);
  all.insert(all.begin(), program);
  EXPECT_EQ(Split(*line), all);
}

}  // namespace
}  // namespace qm
