// A simulated camera in a fresh temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "core/firmware.h"
#include "packed/packed_tree.h"
#include "simulator/camera.h"
#include "test_dir.h"

namespace qm::testing {

inline const Package& simPackage() {
  static const Package pkg = [] {
    auto p = LoadPackage(packed::Assets());
    if (!p) throw std::runtime_error(p.error().text());
    return *p;
  }();
  return pkg;
}

// Points the user's temporary folder at a fresh folder for the life of the test.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv(kTempDirVariable)) old_tmpdir_ = old;
    SetTempDir(tmp_.path());
  }
  void TearDown() override {
    if (old_tmpdir_) {
      SetTempDir(*old_tmpdir_);
    } else {
      UnsetEnv(kTempDirVariable);
    }
  }
  std::unique_ptr<simulator::Camera> camera(const std::vector<std::string>& versions = {}) {
    auto cam = simulator::Camera::New(card(), simPackage(), versions);
    if (!cam) ADD_FAILURE() << cam.error().text();
    return cam ? std::move(*cam) : nullptr;
  }
  std::string card() const { return NativePath(tmp_.path() + "/card"); }

  TestDir tmp_;
  std::optional<std::string> old_tmpdir_;
};

}  // namespace qm::testing
