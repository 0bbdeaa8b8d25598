// The release check shared by every system: nothing is ejected here.
#include "platform/storage.h"

namespace qm::platform {

Status RemovableStorage::Eject(const Context& ctx, const Target& t) {
  auto now = Inspect(ctx, t.Path);
  if (now && now->ID == t.ID) {
    return fail_fault(FaultCode::manual_eject, "Use Safely Remove Hardware, then confirm safe removal in the updater.");
  }
  // Gone, replaced by another card, or not listable: the lookup's own
  // error is not passed on.
  return fail_fault(FaultCode::target, "card changed before eject");
}

}  // namespace qm::platform
