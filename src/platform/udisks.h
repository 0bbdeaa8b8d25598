// Releasing a card through UDisks2 on the system bus, as file managers do:
// unmount the file system, then power off its drive, which flushes it and
// makes it disappear. Linux only.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "core/records.h"

namespace qm::platform {

// True when UDisks2 answers on the system bus before the context ends.
bool UdisksAnswers(const Context& ctx);

// Releases `card`, which the caller has just found again under its `ID`.
// The file system that UDisks2 has mounted at card.Path must be
// card.Device with the partition and file-system UUIDs of card.ID;
// otherwise nothing is touched and the answer is "target: card changed
// before eject". Unmounts it, powers off its drive when UDisks2 can and no
// other volume of the drive is mounted, and returns once UDisks2 no longer
// has it mounted there.
//
// UDisks2 absent or refusing for want of authorisation: a "manual_eject"
// fault (the user can still release the card by hand). The context's end:
// its own error. Any other failure, a busy device or a reply of another
// shape among them, is a plain error naming the call.
Status UdisksRelease(const Context& ctx, const Target& card);

// Checks and repairs the file system of `card` with UDisks2's own repair,
// as a disk utility does: finds it by card.Device and the UUIDs of card.ID
// (mounted anywhere or not at all; anything else is "target: card changed
// before eject"), unmounts it, repairs it, mounts it again. A repair that
// UDisks2 does not offer, or that leaves damage, is a plain error naming it.
Status UdisksRepair(const Context& ctx, const Target& card);

}  // namespace qm::platform
