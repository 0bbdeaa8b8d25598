// A fresh temporary folder per test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace qm {

class TestDir {
 public:
  TestDir() {
    std::string tmpl = base() + "/qm-test-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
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
  // Taken once: tests point TMPDIR at their own folders, which come and go.
  static const std::string& base() {
    static const std::string dir = [] {
      std::string d = ::testing::TempDir();
      while (d.size() > 1 && d.back() == '/') d.pop_back();
      return d;
    }();
    return dir;
  }

  std::string path_;
};

}  // namespace qm
