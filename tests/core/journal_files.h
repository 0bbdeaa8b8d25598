// Reading back what the journal tests wrote.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs.h"

namespace qm::testing {

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string readFile(const std::string& path) {
  auto text = ReadFileLimited(path, 1 << 26);
  return text ? *text : std::string();
}

// The names in `dir`, sorted.
inline std::vector<std::string> listDir(const std::string& dir) {
  auto names = ListDir(dir);
  if (!names) return {};
  std::sort(names->begin(), names->end());
  return *names;
}

}  // namespace qm::testing
