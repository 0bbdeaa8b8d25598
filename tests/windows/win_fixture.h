// Helpers for the Windows tests: a fresh folder per test, environment
// variables set for one test, the folder of the test executable, files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/win32.h"

namespace qm::platform {

// Asks for the running program's own path (module nullptr) and drops the file name; only the n
// characters written are used, so the buffer's end is never read.
inline std::string ExeDir() {
  wchar_t buf[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::filesystem::path(std::wstring(buf, n)).parent_path().string();
}

class WinTestDir {
 public:
  WinTestDir() {
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    // Names combine process id, tick count and a counter i; a name that already exists moves on to
    // the next i, while any other failure records a nonfatal test failure and stops with path_
    // left at the name that could not be made.
    for (unsigned i = 0;; ++i) {
      path_ = std::filesystem::path(base) / ("qm-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                             std::to_string(::GetTickCount64()) + "-" + std::to_string(i));
      if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
      if (::GetLastError() != ERROR_ALREADY_EXISTS) {
        ADD_FAILURE() << "cannot create a test folder";
        break;
      }
    }
  }
  ~WinTestDir() {
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind silently.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WinTestDir(const WinTestDir&) = delete;
  WinTestDir& operator=(const WinTestDir&) = delete;
  std::string path() const { return path_.string(); }
  // Gives the path of an entry inside the folder, for example dir_ / "journal.json", as text.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class EnvOverride {
 public:
  EnvOverride() = default;
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;
  ~EnvOverride() {
    // Restoring from the newest save back to the oldest means a name set twice ends at the value
    // saved first, the one from before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      ::SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }
  // Sets `name` to `value`, or removes it when `value` is nullptr.
  void set(const std::wstring& name, const std::optional<std::string>& value) {
    wchar_t buf[32768];
    // A result of 0 (variable unset or empty) is saved as nullopt, so restoring removes the
    // variable.
    const DWORD n = ::GetEnvironmentVariableW(name.c_str(), buf, 32768);
    saved_.emplace_back(name, n > 0 ? std::optional<std::wstring>(std::wstring(buf, n)) : std::nullopt);
    ::SetEnvironmentVariableW(name.c_str(), value ? win::WidenLossy(*value).c_str() : nullptr);
  }

 private:
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  // Binary mode writes the text byte for byte, without newline translation; trunc replaces any
  // earlier content.
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream s;
  // The whole file is copied unchanged; a file that cannot be opened gives empty text.
  s << in.rdbuf();
  return s.str();
}

}  // namespace qm::platform
