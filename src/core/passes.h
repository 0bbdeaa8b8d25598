// The release sequence as tables: the releases a camera may report, in the
// order they came out, and what each pass installs, what the camera reports
// afterwards and what the user checks. Firmware, session, preparation and
// the wizard all read them, and what follows from them (the first pass a
// release needs, the last pass, the latest release) is derived here; no
// pass number or release is written anywhere else.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/manifest_rows.h"

namespace qm {

// The camera the sequence is for, as its photos name it.
inline constexpr std::string_view kServedMake = "Quellmark";
inline constexpr std::string_view kServedModel = "KV270";

// Oldest first: the releases the passes install and the ones between them
// that only cameras bring (a camera on one of those needs the next pass
// whose release is newer).
inline constexpr auto kReleaseOrder = std::to_array<std::string_view>(
    {"V1.1.3", "V1.1.6A", "V1.2.0", "V1.2.1B", "V1.2.1D", "V1.2.2A", "V1.2.3B", "V1.2.4"});

struct PassFacts {
  int Pass;
  std::size_t FirstRow;  // the manifest rows it installs, in order
  std::size_t Rows;
  std::string_view Release;  // what the camera reports once it has installed the pass
  bool ConfirmedByPhoto;     // a new photo must report Release before the next pass
  bool ShutterTest;          // the user takes a test photo and checks one green flash
  bool RemovesBootloader;    // the bootloader the pass before left on the card goes
  std::string_view Preview;  // the preview fixture of its review screen; empty: "review" or "shutter" shows it
};

inline constexpr auto kPasses = std::to_array<PassFacts>({
    {1, 0, 2, "V1.1.6A", false, false, false, ""},  // no photo between the two V1.1.6A passes
    {2, 0, 2, "V1.1.6A", true, true, false, ""},
    {3, 2, 1, "V1.2.0", true, false, true, "flash"},
    {4, 3, 1, "V1.2.1D", true, false, false, "misfire"},
    {5, 4, 1, "V1.2.4", true, false, false, "latest"},
});

inline constexpr int kFirstPass = kPasses.front().Pass;
inline constexpr int kLastPass = kPasses.back().Pass;
// Only a starting pass: the camera already runs the latest release.
inline constexpr int kNothingLeft = kLastPass + 1;
inline constexpr std::string_view kLatestRelease = kReleaseOrder.back();
// The package's identifier, which a journal must carry: the model and the
// latest release in lower case, and the package's own form.
inline constexpr std::string_view kPackageForm = "incremental-v3";
inline constexpr auto kPackageIDChars = [] {
  std::array<char, kServedModel.size() + kLatestRelease.size() + kPackageForm.size() + 2> out{};
  std::size_t n = 0;
  auto put = [&](std::string_view part) {
    for (char c : part) out[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  put(kServedModel), put("-"), put(kLatestRelease), put("-"), put(kPackageForm);
  return out;
}();
inline constexpr std::string_view kPackageID{kPackageIDChars.data(), kPackageIDChars.size()};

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

// The place of `release` in kReleaseOrder, or kReleaseOrder.size().
constexpr std::size_t ReleaseIndex(std::string_view release) {
  std::size_t i = 0;
  while (i < kReleaseOrder.size() && kReleaseOrder[i] != release) ++i;
  return i;
}

// The first pass a camera reporting `release` needs: the first whose release
// is newer; kNothingLeft on the latest release, 0 for an unknown one.
constexpr int FirstPassAfter(std::string_view release) {
  const std::size_t at = ReleaseIndex(release);
  if (at == kReleaseOrder.size()) return 0;
  for (const auto& p : kPasses) {
    if (ReleaseIndex(p.Release) > at) return p.Pass;
  }
  return kNothingLeft;
}

// The pass whose review screen the preview fixture `name` shows, or nullptr.
constexpr const PassFacts* PassPreviewed(std::string_view name) {
  for (const auto& p : kPasses) {
    if (!p.Preview.empty() && p.Preview == name) return &p;
  }
  return nullptr;
}

// The tables agree: passes are numbered from 1 in order, install rows that
// exist and releases of the order, never an older one than the pass before,
// and the last installs the latest release.
constexpr bool PassesAgree() {
  for (std::size_t i = 0; i < kPasses.size(); ++i) {
    const auto& p = kPasses[i];
    if (p.Pass != static_cast<int>(i) + 1 || p.Rows == 0 || p.FirstRow + p.Rows > kManifestRows.size()) return false;
    if (ReleaseIndex(p.Release) == kReleaseOrder.size()) return false;
    if (i > 0 && ReleaseIndex(p.Release) < ReleaseIndex(kPasses[i - 1].Release)) return false;
  }
  return kPasses.back().Release == kLatestRelease &&
         kPasses.back().FirstRow + kPasses.back().Rows == kManifestRows.size();
}
static_assert(PassesAgree());
static_assert(FindPass(2)->Rows == 2 && FindPass(2)->FirstRow + 1 == kBootloaderRow);

}  // namespace qm
