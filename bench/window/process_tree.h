// The memory of a process with every process it started (web view
// processes included): the sum of their PSS, read from /proc.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qm::bench {

inline std::map<int, int> ParentsOfAll() {
  std::map<int, int> parent;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return parent;
  while (dirent* e = ::readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name may hold spaces and brackets: fields follow the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  ::closedir(proc);
  return parent;
}

inline long PssKib(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Pss:")) return std::atol(line.c_str() + 4);
  }
  return 0;
}

inline long TreePssKib(int root) {
  const auto parent = ParentsOfAll();
  long total = 0;
  for (const auto& [pid, ppid] : parent) {
    for (int p = pid; p > 1;) {
      if (p == root) {
        total += PssKib(pid);
        break;
      }
      const auto up = parent.find(p);
      if (up == parent.end()) break;
      p = up->second;
    }
  }
  return total;
}

}  // namespace qm::bench
