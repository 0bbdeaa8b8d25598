#include "core/firmware.h"

#include "base/ascii.h"
#include "base/hash.h"
#include "core/firmware_facts.h"

namespace qm {

std::span<const ManifestRow> Manifest() {
  static const std::array<ManifestRow, 5> rows = {{
      {"FW_K7Q2.bin", "firmware/kill-lag/FW_K7Q2.bin", kImageFacts[0].Size, kImageFacts[0].SHA256},
      {"BT40713C.bin", "firmware/kill-lag/BT40713C.bin", kImageFacts[1].Size, kImageFacts[1].SHA256},
      {"FW_K7Q2.bin", "firmware/flash-wb/FW_K7Q2.bin", kImageFacts[2].Size, kImageFacts[2].SHA256},
      {"FW_K7Q2.bin", "firmware/misfire/FW_K7Q2.bin", kImageFacts[3].Size, kImageFacts[3].SHA256},
      {"FW_K7Q2.bin", "firmware/latest/FW_K7Q2.bin", kImageFacts[4].Size, kImageFacts[4].SHA256},
  }};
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
  return std::span<const Payload>(Payloads).subspan(facts->FirstRow, facts->Rows);
}

namespace {

struct ReleaseRow {
  std::string_view release;
  int pass;
};

constexpr std::array<ReleaseRow, 8> kReleases = {{
    {"V1.1.3", 1},
    {"V1.1.6A", 3},
    {"V1.2.0", 4},
    {"V1.2.1B", 4},
    {"V1.2.1D", 5},
    {"V1.2.2A", 5},
    {"V1.2.3B", 5},
    {kLatestRelease, kNothingLeft},
}};

}  // namespace

Result<int> StartingPass(std::string_view release) {
  for (const auto& row : kReleases) {
    if (row.release == release) return row.pass;
  }
  return failFault(FaultCode::version, std::string(release));
}

std::string_view PassRelease(int pass) {
  const PassFacts* facts = FindPass(pass);
  return facts != nullptr ? facts->Release : std::string_view{};
}

std::span<const std::string_view> KnownReleases() {
  static const auto names = [] {
    std::array<std::string_view, kReleases.size()> out{};
    for (std::size_t i = 0; i < kReleases.size(); ++i) out[i] = kReleases[i].release;
    return out;
  }();
  return names;
}

bool firmwareName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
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
  if (name.size() != 24 || !name.starts_with(".qm-") || !name.ends_with(".tmp")) return false;
  for (char c : name.substr(4, 16)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string StagingNameFor(const Payload& p) { return ".qm-" + p.SHA256.substr(0, 16) + ".tmp"; }

}  // namespace qm
