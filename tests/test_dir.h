// A fresh temporary folder per test, removed with everything in it, and the
// environment variable through which a test points the user's temporary
// folder elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace qm {

// The variable that names the user's temporary folder: TMPDIR, or on Windows
// TMP (the first one the system's temporary path is taken from).
#ifdef _WIN32
inline constexpr const char* kTempDirVariable = "TMP";
inline void SetEnv(const char* name, const std::string& value) { ::_putenv_s(name, value.c_str()); }
inline void UnsetEnv(const char* name) { ::_putenv_s(name, ""); }
#else
inline constexpr const char* kTempDirVariable = "TMPDIR";
inline void SetEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
inline void UnsetEnv(const char* name) { ::unsetenv(name); }
#endif
inline void SetTempDir(const std::string& dir) { SetEnv(kTempDirVariable, dir); }

// `path` with the system's separators and no redundant parts, as the
// program's own path handling writes it.
inline std::string NativePath(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

class TestDir {
 public:
  TestDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path p = std::filesystem::path(base()) / ("qm-test-" + std::to_string(rd()));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) {
        std::filesystem::permissions(p, std::filesystem::perms::owner_all, ec);  // 0700, as mkdtemp makes it
        path_ = p.string();
      }
    }
    if (path_.empty()) ADD_FAILURE() << "cannot create a test folder";
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  // Taken once: tests point the temporary folder at their own folders,
  // which come and go.
  static const std::string& base() {
    static const std::string dir = [] {
      std::string d = ::testing::TempDir();
      while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
      return d;
    }();
    return dir;
  }

  std::string path_;
};

}  // namespace qm
