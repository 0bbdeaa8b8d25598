// Card volumes on Linux: lsblk for the USB disks' mounted partitions, then
// statvfs on each mount point for the caller's free bytes and the unit.
// Cards are released through UDisks2.
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>

#include "platform/lsblk.h"
#include "platform/removable_storage.h"
#include "platform/run_program.h"
#include "platform/udisks.h"

namespace qm::platform {
namespace {

// The wizard releases with no limit of its own; a hung UDisks2 must not
// hold it for longer than this.
constexpr auto kReleaseLimit = std::chrono::seconds(30);
// A repair reads the whole file system: minutes on a large, slow card.
constexpr auto kRepairLimit = std::chrono::minutes(10);
// The view asks at every screen whether the release is automatic.
constexpr auto kProbeLimit = std::chrono::seconds(3);

// The system's lsblk, from a fixed place: never looked up in $PATH.
std::string systemLsblk() {
  for (const char* p : {"/usr/bin/lsblk", "/bin/lsblk"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "/usr/bin/lsblk";
}

}  // namespace

bool RemovableStorage::ManualEjectOnly() const {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), kProbeLimit);
  return !UdisksAnswers(ctx);
}

Status RemovableStorage::Eject(const Context& ctx, const Target& t) {
  auto [limited, cancel] = Context::WithTimeout(ctx, kReleaseLimit);
  auto card = sameCard(limited, t);
  if (!card) {
    // Out of time while looking: that, not a changed card, is the answer.
    if (auto err = limited.err()) return fail(*err);
    return fail(card.error());
  }
  return UdisksRelease(limited, *card);
}

Status RemovableStorage::Repair(const Context& ctx, const Target& t) {
  auto [limited, cancel] = Context::WithTimeout(ctx, kRepairLimit);
  return UdisksRepair(limited, t);
}

Result<std::vector<Target>> RemovableStorage::List(const Context& ctx) {
  auto output = QM_TRY(Run(ctx, lister_.empty() ? systemLsblk() : lister_, LsblkArgs()));
  auto volumes = QM_TRY(ParseLsblk(output));

  std::vector<Target> out;
  for (auto& t : volumes) {
    struct statvfs st {};
    if (::statvfs(t.Path.c_str(), &st) != 0) continue;  // unmounted meanwhile
    const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    t.Available = static_cast<std::uint64_t>(st.f_bavail) * unit;
    t.Unit = unit;
    if ((st.f_flag & ST_RDONLY) != 0) t.ReadOnly = true;  // mounted read-only: no write would succeed
    out.push_back(std::move(t));
  }
  return out;
}

Result<Target> RemovableStorage::Inspect(const Context& ctx, const std::string& path) {
  auto all = QM_TRY(List(ctx));
  for (auto& t : all) {
    if (t.Path == path) return std::move(t);
  }
  return failFault(FaultCode::target, "not a mounted external USB card");
}

}  // namespace qm::platform
