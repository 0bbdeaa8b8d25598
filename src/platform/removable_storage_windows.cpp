// Card volumes on Windows: one hidden PowerShell run lists them, then the
// free space the current user may use is asked of each volume.
#include "base/win32.h"
#include "platform/removable_storage.h"
#include "platform/win_volume.h"

namespace qm::platform {
namespace {

std::string fromOemCodePage(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int wide = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, text.data(), wide);
  return win::Narrow(text);
}

}  // namespace

Result<std::vector<Target>> RemovableStorage::List(const Context& ctx) {
  const std::string root = win::Getenv(L"SystemRoot");
  if (root.empty()) return failFault(FaultCode::listing, "SystemRoot unavailable");
  auto output = QM_TRY(runLister(ctx, PowerShellPath(root), PowerShellArgs()));
  auto volumes = DecodeWinVolumes(VolumeOutputText(output, fromOemCodePage));
  if (!volumes) return failFault(FaultCode::listing, volumes.error().text());

  std::vector<Target> out;
  for (const auto& v : *volumes) {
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
