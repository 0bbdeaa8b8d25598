// The packed firmware package, the pass and release tables, and the name
// rules for files in the card's root.
//
// Which payloads each pass installs is the pass table (core/passes.h).
// Stage() re-validates the whole
// package (every digest) on every call: the images are never trusted
// between checks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/asset_tree.h"
#include "base/error.h"
#include "core/passes.h"

namespace qm {

struct Payload {
  std::string Name;    // file name in the card's root
  std::string Source;  // path in the packed asset tree
  std::string SHA256;
  std::int64_t Size = 0;
  Blob Data;  // shared, read-only
};

struct Package {
  std::vector<Payload> Payloads;

  Status Validate() const;
  // A view of the package's own payloads for `pass`.
  Result<std::span<const Payload>> Stage(int pass) const;
};

// One manifest row; sizes and digests are written by the build from the
// images it packs.
struct ManifestRow {
  std::string_view Name;
  std::string_view Source;
  std::int64_t Size;
  std::string_view SHA256;
};
std::span<const ManifestRow> Manifest();

Result<Package> LoadPackage(const AssetTree& tree);

// The first pass a camera reporting `release` needs; "version" fault otherwise.
Result<int> StartingPass(std::string_view release);
// The release a camera reports after installing `pass`; empty for others.
std::string_view PassRelease(int pass);
// Every release a photo may report, in sequence order.
std::span<const std::string_view> KnownReleases();

bool firmwareName(std::string_view name);
bool stagingName(std::string_view name);
// ".qm-" + first 16 digest digits + ".tmp".
std::string StagingNameFor(const Payload& p);

}  // namespace qm
