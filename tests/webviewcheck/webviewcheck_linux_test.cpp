// On Linux the runtime is WebKitGTK, linked into the executable: the check
// passes whatever the locale, and its message box never blocks a run
// without a display.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webviewcheck/webviewcheck.h"

namespace qm::webviewcheck {
namespace {

// Removes the display variables for one test, so that no dialog can appear.
class NoDisplay {
 public:
  NoDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = ::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~NoDisplay() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
    }
  }
  NoDisplay(const NoDisplay&) = delete;
  NoDisplay& operator=(const NoDisplay&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(LinuxRuntime, AlwaysInstalled) {
  NoDisplay none;
  EXPECT_TRUE(installed());
  EXPECT_TRUE(realSystem().installed());
  for (const char* locale : {"", "zh-Hans", "en"}) {
    SCOPED_TRACE(locale);
    EXPECT_TRUE(Ensure(locale));
  }
}

TEST(LinuxRuntime, MessageBoxWithoutDisplayAnswersNothing) {
  NoDisplay none;
  EXPECT_EQ(messageBox("text", kPromptFlags), 0);
  EXPECT_EQ(realSystem().messageBox("text", 0x10), 0);
}

}  // namespace
}  // namespace qm::webviewcheck
