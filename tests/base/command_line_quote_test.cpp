/*
 * Checks QuoteArgument against the shared quoting cases, and checks JoinCommandLine on whole
 * lines. The program is quoted every time and the arguments follow it. Input that cannot be
 * carried is refused with an error that leaves the secret out.
 */
#include "base/command_line_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_quote_cases.h"
#include "result_assert.h"

namespace qm {
namespace {

TEST(CommandLineQuoteTest, EachArgumentIsQuotedAsTheSplitReadsIt) {
  for (const auto& c : test::kQuoteCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteArgument(c.arg), c.quoted);
  }
}

TEST(CommandLineQuoteTest, TheProgramIsAlwaysQuotedAndTheArgumentsFollow) {
  // These three arguments cover one left bare, an empty one that must become "", and a trailing
  // backslash that is doubled before its closing quote.
  const std::vector<std::string> args = {"--app=http://127.0.0.1:5/#secret=00ff", "", "a b\\"};
  auto line = JoinCommandLine("C:\\Program Files\\Edge\\msedge.exe", args);
  ASSERT_OK(line);
  EXPECT_EQ(*line, "\"C:\\Program Files\\Edge\\msedge.exe\" --app=http://127.0.0.1:5/#secret=00ff \"\" \"a b\\\\\"");
  // With no arguments, the line is the quoted program alone.
  auto bare = JoinCommandLine("p.exe", {});
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, "\"p.exe\"");
}

// What cannot be said on a command line is refused, and the error never
// repeats an argument: one of them carries the run's secret.
TEST(CommandLineQuoteTest, WhatCannotBePassedIsRefusedWithoutRepeatingIt) {
  const std::string secret = "#secret=5ec2e7";
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no program", "", {secret}},
      {"a quote in the program", "C:\\a\"b.exe", {secret}},
      {"a NUL in the program", std::string("C:\\a\0b.exe", 10), {secret}},
      {"a NUL in an argument", "C:\\b.exe", {secret + std::string(1, '\0') + "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = JoinCommandLine(c.program, c.args);
    ASSERT_FALSE(line);
    // Only the secret's tail is searched for, so the check holds however the error frames the
    // argument.
    EXPECT_EQ(line.error().text().find("5ec2e7"), std::string::npos) << line.error().text();
  }
}

}  // namespace
}  // namespace qm
