/*
 * Checks the updater's command-line parsing: which settings each argument list yields, and when
 * the result is version, help or malformed, with which message. It also checks what the usage text
 * holds and which program name opens it. VersionLine is checked for its exact text, and fatal for
 * how it ends the process. Each case calls ParseCommandLine afresh, so no state passes between
 * cases.
 */
#include "updater/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "updater/fatal.h"

namespace qm::updater {
namespace {

using Action = CommandLine::Action;

// Flags take one or two dashes, with an optional value after '='. Booleans accept forms such as t,
// TRUE, 1, F and 0, and -demo-version turns simulated on even after -demo=0.
TEST(CommandLine, DerivesSettings) {
  struct Case {
    std::vector<std::string> args;
    Settings want;
  };
  const Case cases[] = {
      {{}, {}},
      {{"-demo"}, {.simulated = true}},
      {{"--demo=true"}, {.simulated = true}},
      {{"-demo=F"}, {}},
      {{"-demo=0", "-demo-version", "V1.2.0"}, {.simulated = true, .demo_version = "V1.2.0"}},
      {{"-demo-version=V1.1.6A"}, {.simulated = true, .demo_version = "V1.1.6A"}},
      {{"-screenshot-set", "/tmp/shots"}, {.preview = true, .screenshot_dir = "/tmp/shots"}},
      {{"-preview=TRUE", "-inspect=t"}, {.preview = true, .inspect = true}},
      {{"-locale", "zh_CN.UTF-8"}, {.locale = "zh_CN.UTF-8"}},
      {{"--locale=", "-debug-camera=/tmp/qm-x"}, {.debug_camera = "/tmp/qm-x"}},
      // A string flag takes the next argument whatever it looks like.
      {{"-locale", "-demo"}, {.locale = "-demo"}},
      // Parsing stops at the first argument that is not a flag, and after "--".
      {{"-inspect", "photo.jpg", "-demo"}, {.inspect = true}},
      {{"-inspect", "--", "-demo"}, {.inspect = true}},
      {{"-inspect", "-", "-demo"}, {.inspect = true}},
      {{"-demo", "false"}, {.simulated = true}},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // The joined arguments name the failing case in gtest's output.
    SCOPED_TRACE(joined);
    auto cl = ParseCommandLine("updater", c.args);
    // A case that does not run stops here and prints the parser's own problem text.
    ASSERT_EQ(cl.action, Action::run) << cl.problem;
    EXPECT_EQ(cl.settings, c.want);
  }
}

// A version flag wins over the flags given with it unless it is set false. Unknown names (also in
// a different letter case), bad booleans, missing values and three dashes are malformed, with the
// exact messages shown.
TEST(CommandLine, VersionHelpAndMalformed) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string problem;
  };
  const Case cases[] = {
      {{"-version"}, Action::version, ""},
      {{"-demo", "--version", "-locale", "en"}, Action::version, ""},
      {{"-version=1", "-inspect"}, Action::version, ""},
      {{"-version=false"}, Action::run, ""},
      {{"-h"}, Action::help, ""},
      {{"--help"}, Action::help, ""},
      {{"-demo", "-help"}, Action::help, ""},
      {{"-bogus"}, Action::malformed, "flag provided but not defined: -bogus"},
      {{"-demo=yes"}, Action::malformed, "invalid boolean value \"yes\" for -demo"},
      {{"-inspect="}, Action::malformed, "invalid boolean value \"\" for -inspect"},
      {{"-locale"}, Action::malformed, "flag needs an argument: -locale"},
      {{"---demo"}, Action::malformed, "bad flag syntax: ---demo"},
      {{"-=x"}, Action::malformed, "bad flag syntax: -=x"},
      {{"-Demo"}, Action::malformed, "flag provided but not defined: -Demo"},
  };
  for (const auto& c : cases) {
    // Every case has at least one argument, which front() needs.
    SCOPED_TRACE(c.args.front());
    auto cl = ParseCommandLine("updater", c.args);
    EXPECT_EQ(cl.action, c.action);
    EXPECT_EQ(cl.problem, c.problem);
  }
}

TEST(CommandLine, UsageListsEveryFlagWithItsHelp) {
  // Even an empty argument list yields the full usage text. Each flag's line is its name, then
  // "string" for a flag taking a value, then a line break; its help text may appear anywhere.
  const std::string usage = ParseCommandLine("updater", std::vector<std::string>{}).usage;
  const std::pair<const char*, const char*> flags[] = {
      {"-version\n", "print tool version and build date, then exit"},
      {"-demo\n", "interactive simulated camera; no real devices"},
      {"-demo-version string\n", "starting firmware for a separate fake camera (also enables demo)"},
      {"-debug-camera string\n", "owned temporary folder for the simulated camera"},
      {"-preview\n", "read-only native screen fixture (no interaction)"},
      {"-inspect\n", "walk the real storage read-only; no files are written"},
      {"-screenshot-set string\n", "capture macOS preview screens in both languages and exit"},
      {"-locale string\n", "en or zh-Hans"},
  };
  for (const auto& [flag, help] : flags) {
    EXPECT_NE(usage.find(flag), std::string::npos) << flag;
    EXPECT_NE(usage.find(help), std::string::npos) << help;
  }
}

// The name drops any folder, whether separated by / or \, and one trailing .exe in any letter
// case. An empty name, or one ending in a separator, falls back to updater.
TEST(CommandLine, UsageNamesTheProgramAsItWasCalled) {
  struct Case {
    const char* argv0;
    const char* name;
  };
  const Case cases[] = {
      {"/usr/bin/quellmark-updater", "quellmark-updater"},
      {"quellmark-updater", "quellmark-updater"},
      {"./updater", "updater"},
      {"build/src/updater/updater", "updater"},
      {"updater.exe", "updater"},
      {"C:\\Users\\Zo\xC3\xAB\\Downloads\\quellmark-updater-0.3.4\\updater.exe", "updater"},
      {"D:/tools/UPDATER.EXE", "UPDATER"},
      {"./quellmark-updater-test", "quellmark-updater-test"},
      // Names that only look like the suffix stay as they were called.
      {"/opt/q/updater.exe.sh", "updater.exe.sh"},
      {".exe", ".exe"},
      // Nothing called: the executable's own name.
      {"", "updater"},
      {"/usr/bin/", "updater"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv0);
    EXPECT_EQ(ProgramName(c.argv0), c.name);
    // The usage text must open with the same name that ProgramName gave.
    const std::string usage = ParseCommandLine(ProgramName(c.argv0), std::vector<std::string>{"-h"}).usage;
    EXPECT_TRUE(usage.starts_with("Usage of " + std::string(c.name) + ":\n")) << usage;
  }
}

// The whole line is compared byte for byte, so any change to the name, version or build date must
// be made here too.
TEST(CommandLine, VersionLine) { EXPECT_EQ(VersionLine(), "Quellmark Firmware Updater v0.3.4 \xC2\xB7 20261103"); }

// Registered inside the death test; its text in the output would show that exit handlers ran.
void exit_handler() { std::fputs("exit handler ran\n", stderr); }

TEST(FatalDeathTest, WritesTheTextAndEndsWithStatusOneWithoutExitHandlers) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // With the display variables removed, fatal must write the fault code and its text to stderr and
  // end with status 1 without running the handler.
  EXPECT_EXIT(
      {
        std::atexit(exit_handler);
        fatal(Error::fault(FaultCode::state, "invalid pass"));
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(::testing::HasSubstr("state: invalid pass\n"),
                       ::testing::Not(::testing::HasSubstr("exit handler ran"))));
}

}  // namespace
}  // namespace qm::updater
