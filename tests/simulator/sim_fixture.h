// A simulated camera in a fresh temporary folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <stdexcept>

#include "core/firmware.h"
#include "packed/packed_tree.h"
#include "simulator/camera.h"
#include "test_dir.h"

namespace qm::testing {

inline const Package& sim_package() {
  static const Package pkg = [] {
    auto p = LoadPackage(packed::Assets());
    if (!p) throw std::runtime_error(p.error().text());
    return *p;
  }();
  return pkg;
}

// Points TMPDIR at a fresh folder for the life of the test.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    old_tmpdir_ = old != nullptr ? old : "";
    had_tmpdir_ = old != nullptr;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  std::unique_ptr<simulator::Camera> camera(const std::vector<std::string>& versions = {}) {
    auto cam = simulator::Camera::New(card(), sim_package(), versions);
    if (!cam) ADD_FAILURE() << cam.error().text();
    return cam ? std::move(*cam) : nullptr;
  }
  std::string card() const { return tmp_.path() + "/card"; }

  TestDir tmp_;
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

}  // namespace qm::testing
