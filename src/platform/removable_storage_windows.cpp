// Card volumes on Windows: one hidden PowerShell run lists them, then the
// free space the current user may use is asked of each volume.
#include "base/win32.h"
#include "platform/removable_storage.h"
#include "platform/run_program.h"
#include "platform/win_volume.h"

namespace qm::platform {

Result<std::vector<Target>> RemovableStorage::List(const Context& ctx) {
  const std::string root = win::Getenv(L"SystemRoot");
  if (root.empty()) return failFault(FaultCode::access, "SystemRoot unavailable");
  auto output = QM_TRY(Run(ctx, PowerShellPath(root), PowerShellArgs()));
  auto volumes = QM_TRY(DecodeWinVolumes(output));

  std::vector<Target> out;
  for (const auto& v : volumes) {
    auto path = win::Widen(v.Path, "volume");
    if (!path) continue;
    ULARGE_INTEGER caller{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(path->c_str(), &caller, &total, &free)) continue;
    out.push_back(ToTarget(v, caller.QuadPart));
  }
  return out;
}

// Cards are released by the user, with Safely Remove Hardware.
bool RemovableStorage::ManualEjectOnly() const { return true; }

Status RemovableStorage::Eject(const Context& ctx, const Target& t) {
  QM_TRY(sameCard(ctx, t));
  return failFault(FaultCode::manual_eject, "Use Safely Remove Hardware, then confirm safe removal in the updater.");
}

Result<Target> RemovableStorage::Inspect(const Context& ctx, const std::string& path) {
  auto all = QM_TRY(List(ctx));
  const std::wstring want = win::WidenLossy(path);
  for (auto& t : all) {
    const std::wstring have = win::WidenLossy(t.Path);
    if (::CompareStringOrdinal(have.data(), static_cast<int>(have.size()), want.data(), static_cast<int>(want.size()),
                               TRUE) == CSTR_EQUAL) {
      return std::move(t);
    }
  }
  return failFault(FaultCode::target, "not a mounted external USB card");
}

Status RemovableStorage::Repair(const Context&, const Target&) {
  return failFault(FaultCode::manual_eject, "use the system's Scan and fix on the card, then Retry");
}

}  // namespace qm::platform
