// The interface through which the engine and the wizard reach card volumes.
#pragma once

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

}  // namespace qm
