// Shared by the benchmarks: a throwaway temporary folder (also made the
// process's TMPDIR, where the simulated camera must live) and the packed
// firmware package.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/firmware.h"
#include "packed/packed_tree.h"

namespace qm::bench {

struct Workspace {
  std::string dir;
  Workspace() {
    char tmpl[] = "/tmp/qm-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir = tmpl;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~Workspace() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
};

inline const Package& package() {
  static const Package pkg = [] {
    auto p = LoadPackage(packed::Assets());
    if (!p) std::abort();
    return *p;
  }();
  return pkg;
}

}  // namespace qm::bench
