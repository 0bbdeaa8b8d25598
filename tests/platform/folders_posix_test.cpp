// Where the updater's own folders are on POSIX systems.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "platform/folders.h"
#include "result_assert.h"

namespace qm::platform {
namespace {

// Sets or clears environment variables for one test, restoring them after.
class Env {
 public:
  // Puts back each saved variable; a saved nullopt means it was unset before, so it is removed
  // again rather than set empty.
  ~Env() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  // Saves the current value, or its absence, before changing it. A null value unsets the variable
  // instead of setting it to "", so the cases can tell unset from empty.
  void set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A trailing slash is trimmed. A relative or empty XDG_CONFIG_HOME falls back to HOME plus
// "/.config", so "/home/ana/" gives "/home/ana/.config". With neither variable set, the call must
// fail.
TEST(Folders, ConfigurationFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;  // nullptr: an error
  } cases[] = {
      {"/cfg", "/home/ana", "/cfg"},
      {"/cfg/", "/home/ana", "/cfg"},
      {"relative/cfg", "/home/ana", "/home/ana/.config"},
      {"", "/home/ana/", "/home/ana/.config"},
      {nullptr, "/home/ana", "/home/ana/.config"},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // One Env per case, so each case's variables are restored before the next case sets them.
    Env env;
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    auto dir = UserConfigDir();
    if (c.want == nullptr) {
      EXPECT_FALSE(dir.has_value());
    } else {
      ASSERT_OK(dir);
      EXPECT_EQ(*dir, c.want) << (c.xdg ? c.xdg : "(unset)");
    }
  }
}

// A trailing slash of TMPDIR is dropped, and an empty or unset TMPDIR gives "/tmp".
TEST(Folders, TemporaryFolder) {
  struct Case {
    const char* tmpdir;
    const char* want;
  } cases[] = {{"/var/tmp/", "/var/tmp"}, {"", "/tmp"}, {nullptr, "/tmp"}};
  for (const auto& c : cases) {
    Env env;
    env.set("TMPDIR", c.tmpdir);
    EXPECT_EQ(TempDir(), c.want);
  }
}

}  // namespace
}  // namespace qm::platform
