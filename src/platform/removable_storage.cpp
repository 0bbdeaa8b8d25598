// The identity check that comes before every release, on every system.
#include "platform/removable_storage.h"

namespace qm::platform {

Result<Target> RemovableStorage::sameCard(const Context& ctx, const Target& t) {
  auto now = Inspect(ctx, t.Path);
  if (now && now->ID == t.ID) return now;
  // Gone, replaced by another card, or not listable: the lookup's own
  // error is not passed on.
  return failFault(FaultCode::target, "card changed before eject");
}

}  // namespace qm::platform
