/*
 * Builds the firmware package from the packed asset tree, checks it against the build-time
 * manifest, and answers which payloads a pass installs and which card names count as firmware or
 * staging files. LoadPackage reads each manifest source, and Validate compares every byte count
 * and SHA-256; Stage repeats that check before handing out a slice.
 */
#include "core/firmware.h"

#include "base/ascii.h"
#include "base/hash.h"
#include "core/firmware_facts.h"

namespace qm {

std::span<const ManifestRow> Manifest() {
  // Built once on first call. Row i takes its name and source from kManifestRows[i] and its size
  // and digest from kImageFacts[i]; both arrays have kManifestRows.size() entries.
  static const auto rows = [] {
    std::array<ManifestRow, kManifestRows.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = {kManifestRows[i].Name, kManifestRows[i].Source, kImageFacts[i].Size, kImageFacts[i].SHA256};
    }
    return out;
  }();
  return rows;
}

Result<Package> LoadPackage(const AssetTree& tree) {
  Package pkg;
  const auto manifest = Manifest();
  pkg.Payloads.reserve(manifest.size());
  for (const auto& row : manifest) {
    auto data = tree.read(row.Source);
    if (!data) return failFault(FaultCode::package, data.error());
    pkg.Payloads.push_back(
        Payload{std::string(row.Name), std::string(row.Source), std::string(row.SHA256), row.Size, std::move(*data)});
  }
  QM_TRY(pkg.Validate());
  return pkg;
}

Status Package::Validate() const {
  if (Payloads.size() != Manifest().size()) return failFault(FaultCode::package, "manifest count");
  for (const auto& p : Payloads) {
    // A payload whose length or lowercase hex SHA-256 differs from its manifest row fails, and the
    // fault names its source.
    if (static_cast<std::int64_t>(p.Data.size()) != p.Size || Hash(p.Data.bytes()) != p.SHA256) {
      return failFault(FaultCode::package, p.Source);
    }
  }
  return {};
}

Result<std::span<const Payload>> Package::Stage(int pass) const {
  QM_TRY(Validate());
  const PassFacts* facts = FindPass(pass);
  if (facts == nullptr) return failFault(FaultCode::state, "invalid pass");
  // Payloads keep manifest order, so a pass is the contiguous run of Rows entries starting at
  // FirstRow.
  return std::span<const Payload>(Payloads).subspan(facts->FirstRow, facts->Rows);
}

Result<int> StartingPass(std::string_view release) {
  const int pass = FirstPassAfter(release);
  if (pass == 0) return failFault(FaultCode::version, std::string(release));
  return pass;
}

std::string_view PassRelease(int pass) {
  const PassFacts* facts = FindPass(pass);
  return facts != nullptr ? facts->Release : std::string_view{};
}

std::span<const std::string_view> KnownReleases() { return kReleaseOrder; }

bool firmwareName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  // Scans back to the last dot, and a slash or backslash met first rejects the name: "A.BIN" and
  // "a.tar.bin" pass, while "x.bin/y" and "bin" fail.
  for (std::size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == '/' || c == '\\') return false;
    if (c == '.') {
      std::string_view ext = name.substr(i);
      if (ext.size() != 4) return false;
      return AsciiEqualFold(ext, ".bin");
    }
  }
  return false;
}

bool stagingName(std::string_view name) {
  // 24 characters are ".qm-", then 16 lowercase hex digits, then ".tmp", which is the shape
  // StagingNameFor makes from a validated digest.
  if (name.size() != 24 || !name.starts_with(".qm-") || !name.ends_with(".tmp")) return false;
  for (char c : name.substr(4, 16)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string StagingNameFor(const Payload& p) { return ".qm-" + p.SHA256.substr(0, 16) + ".tmp"; }

}  // namespace qm
