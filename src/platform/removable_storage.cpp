// What every system shares: the identity check that comes before every
// release, and the listing fault of a lister that did not answer.
#include "platform/removable_storage.h"

#include "platform/run_program.h"

namespace qm::platform {

Result<Target> RemovableStorage::sameCard(const Context& ctx, const Target& t) {
  auto now = Inspect(ctx, t.Path);
  if (now && now->ID == t.ID) return now;
  // Gone, replaced by another card, or not listable: the lookup's own
  // error is not passed on.
  return failFault(FaultCode::target, "card changed before eject");
}

Result<std::string> RemovableStorage::runLister(const Context& ctx, const std::string& exe,
                                                const std::vector<std::string>& args) {
  auto output = Run(ctx, exe, args);
  if (output) return output;
  const Fault* f = output.error().findFault();
  return failFault(FaultCode::listing, f != nullptr ? f->Detail : output.error().text());
}

}  // namespace qm::platform
