// The generated DCIM tree that the scan and select benchmarks share, the
// floor they are measured against (a walk of the same folders that reads the
// first 4 KiB of every file and nothing else), and their paired ratio.
//
// The tree goes to a temporary folder that is removed at exit, or to
// $QM_SCAN_TREE (written there once, kept and reused).
#pragma once

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gen_dcim.h"

namespace qm::bench {

struct Tree {
  std::string root;
  int photos = 0;
  bool temporary = false;

  Tree() {
    if (const char* keep = std::getenv("QM_SCAN_TREE"); keep != nullptr && *keep != '\0') {
      root = keep;
      std::filesystem::create_directories(root);
    } else {
      std::string tmpl = (std::filesystem::temp_directory_path() / "qm-scan-bench-XXXXXX").string();
      if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
      root = tmpl;
      temporary = true;
    }
    // A kept tree carries its photo count in a marker written last.
    const std::string marker = root + "/photos.count";
    if (!temporary) {
      std::ifstream in(marker);
      if (in >> photos) return;
    }
    std::filesystem::remove_all(root + "/DCIM");
    photos = qm::bench::writeDcimTree(root);
    std::ofstream(marker) << photos;
  }
  ~Tree() {
    if (temporary) std::filesystem::remove_all(root);
  }
};

inline const Tree& tree() {
  static const Tree t;
  return t;
}

// The same folders as the scan (six levels below DCIM), every file opened
// and its first 4 KiB read.
inline std::size_t floorWalk(int fd, int level, char* buf) {
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) std::abort();
  std::size_t bytes = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == ".." || e->d_type == DT_LNK) continue;
    if (e->d_type == DT_DIR) {
      if (level + 1 > 6) continue;
      const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) std::abort();
      bytes += floorWalk(sub, level + 1, buf);
      continue;
    }
    const int f = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f < 0) std::abort();
    const ssize_t n = ::read(f, buf, 4096);
    ::close(f);
    if (n < 0) std::abort();
    bytes += static_cast<std::size_t>(n);
  }
  ::closedir(d);
  return bytes;
}

inline void floorOnce(const Tree& t) {
  char buf[4096];
  const int fd = ::open((t.root + "/DCIM").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) std::abort();
  benchmark::DoNotOptimize(floorWalk(fd, 0, buf));
}

// The ratio of a measured piece of work to the floor from back-to-back
// pairs, floor first, so that load from other work on a shared machine falls
// on both sides of each pair alike. Reported as the median over the pairs.
class PairedRatios {
 public:
  // One pair; false when `measured` (returning whether it succeeded) failed.
  template <class Measured>
  bool pair(const Tree& t, Measured&& measured) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    floorOnce(t);
    const auto t1 = Clock::now();
    if (!measured()) return false;
    const auto t2 = Clock::now();
    ratios_.push_back(std::chrono::duration<double>(t2 - t1) / std::chrono::duration<double>(t1 - t0));
    return true;
  }

  void report(benchmark::State& state) {
    std::sort(ratios_.begin(), ratios_.end());
    state.counters["ratio"] = ratios_[ratios_.size() / 2];
  }

 private:
  std::vector<double> ratios_;
};

}  // namespace qm::bench
