// The interface through which the engine and the wizard reach card volumes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "core/records.h"

namespace qm {

class Storage {
 public:
  virtual ~Storage() = default;
  // Releases the card as the system's safe removal does. A storage that
  // cannot release cards answers "manual_eject"; one whose current card
  // differs from `t` answers "target".
  virtual Status Eject(const Context& ctx, const Target& t) = 0;
  // Fresh facts about the volume mounted at `path`; "target" when none.
  virtual Result<Target> Inspect(const Context& ctx, const std::string& path) = 0;
  // Every card volume that can be offered now; empty is no error.
  virtual Result<std::vector<Target>> List(const Context& ctx) = 0;
};

// How a caller reports a failed List or Inspect: a listing that failed or
// took too long keeps its own fault ("listing"), so that a busy system is
// not taken for a changed card; any other error becomes a fault of `code`
// whose detail is the error's text.
inline Error StorageFault(FaultCode code, const Error& e) {
  const Fault* f = e.findFault();
  if (f != nullptr && f->Code == FaultCode::listing) return Error::fault(f->Code, f->Detail);
  return Error::fault(code, e);
}

// Optional: a storage that can only ask the user to release the card.
class ManualEjector {
 public:
  virtual ~ManualEjector() = default;
  virtual bool ManualEjectOnly() const = 0;
};

// Optional: a storage that can check and repair a card's file system, for
// a card that an interruption left damaged. The card is unmounted for the
// repair and mounted again; its path may change.
class Repairer {
 public:
  virtual ~Repairer() = default;
  virtual Status Repair(const Context& ctx, const Target& t) = 0;
};

// Optional: a storage that notices cards coming and going, so that a card
// list can follow the cable. The count grows with every change it saw; it
// is read from any thread, without the caller's locks, and must be cheap.
class CardWatch {
 public:
  virtual ~CardWatch() = default;
  virtual std::uint64_t CardChanges() const = 0;
};

}  // namespace qm
