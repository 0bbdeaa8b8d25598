// Runs a clean-up when the scope that holds it ends, on every way out.
// For resources with an owning type of their own (files, folders, handles,
// GLib objects) use that type instead.
#pragma once

#include <utility>

namespace qm {

template <class F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) f_();
  }
  // The clean-up will not run.
  void release() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace qm
