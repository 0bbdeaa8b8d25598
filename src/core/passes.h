// The release sequence as one table: what each pass installs, what the
// camera reports afterwards and what the user checks. Firmware, session,
// preparation and the wizard all read it; no pass number or release is
// written anywhere else.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qm {

struct PassFacts {
  int Pass;
  std::size_t FirstRow;  // the manifest rows it installs, in order
  std::size_t Rows;
  std::string_view Release;  // what the camera reports once it has installed the pass
  bool ConfirmedByPhoto;     // a new photo must report Release before the next pass
  bool ShutterTest;          // the user takes a test photo and checks one green flash
  bool RemovesBootloader;    // the bootloader the pass before left on the card goes
};

inline constexpr std::array<PassFacts, 5> kPasses = {{
    {1, 0, 2, "V1.1.6A", false, false, false},  // no photo between the two V1.1.6A passes
    {2, 0, 2, "V1.1.6A", true, true, false},
    {3, 2, 1, "V1.2.0", true, false, true},
    {4, 3, 1, "V1.2.1D", true, false, false},
    {5, 4, 1, "V1.2.4", true, false, false},
}};

inline constexpr int kFirstPass = kPasses.front().Pass;
inline constexpr int kLastPass = kPasses.back().Pass;
// Only a starting pass: the camera already runs the latest release.
inline constexpr int kNothingLeft = kLastPass + 1;
inline constexpr std::string_view kLatestRelease = kPasses.back().Release;
// The manifest row of the bootloader that passes 1 and 2 install.
inline constexpr std::size_t kBootloaderRow = 1;

// The facts of `pass`, or nullptr for a number outside the sequence.
constexpr const PassFacts* FindPass(int pass) {
  for (const auto& p : kPasses) {
    if (p.Pass == pass) return &p;
  }
  return nullptr;
}

// The first pass that has `fact`, or kNothingLeft when none has.
constexpr int FirstPassWith(bool PassFacts::*fact) {
  for (const auto& p : kPasses) {
    if (p.*fact) return p.Pass;
  }
  return kNothingLeft;
}

static_assert(kPasses.front().Pass == 1 && kPasses.back().Pass == static_cast<int>(kPasses.size()));
static_assert(FindPass(2)->Rows == 2 && FindPass(2)->FirstRow + 1 == kBootloaderRow);

}  // namespace qm
