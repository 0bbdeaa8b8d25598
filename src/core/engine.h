// The engine: card checks, the space preflight and crash-safe preparation of
// a pass, over a storage and a journal writer that its owner gives it.
//
// Nothing about a card is cached: before every step the engine asks the
// storage for the card again, checks that it is the same writable external
// FAT32 card, and that the directory it opened is still the one mounted.
// Every single-file access goes through a confined root of the card's top
// directory. Nothing is removed or replaced unless the session's Owned or
// Pending map proves this updater wrote it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/confined_root.h"
#include "base/context.h"
#include "core/firmware.h"
#include "core/session.h"
#include "core/storage.h"

namespace qm {

struct PreflightResult {
  std::uint64_t Required = 0;
  std::vector<std::string> Accepted;  // firmware names on the card that may stay
  Target Card;                        // the card as the check read it
};

struct Engine {
  qm::Package Package;
  qm::Storage* Storage = nullptr;  // not owned
  std::function<Status(const Session&)> WriteJournal;
  std::function<void(std::string_view)> Progress;      // optional
  std::function<Status(std::string_view)> Checkpoint;  // optional

  Result<Target> check(const Context& ctx, const Target& selected, const Session& s) const;
  Result<PreflightResult> Preflight(const Context& ctx, const Target& selected, const Session& s) const;
  // Changes `s` in place and saves it through WriteJournal as it goes.
  Status Prepare(const Context& ctx, const Target& selected, Session& s) const;
  Status VerifyPrepared(const Context& ctx, const Target& selected, Session s) const;
  Status signal(std::string_view step) const;
  // `failure` with the hint of what it says of the card (Error::Hint).
  Error explained(const Context& ctx, const Target& selected, const Session& s, const Error& failure) const;
  // True when `digest` is that of the package's own image named `name`.
  // Such a file on the card is this updater's whatever the journal says:
  // nobody else has those bytes to put there, and a power cut can leave
  // one there that the journal no longer (or not yet) lists.
  bool ownImage(std::string_view name, std::string_view digest) const;
  // True when the journal proves `name` ours (owned, or pending under that
  // final name) and the file holds what a power cut leaves of the image the
  // journal expects there: nothing, or its first bytes. Such a file is
  // replaced like the rest of our own; any other content stays a conflict.
  bool leftByCut(const ConfinedRoot& root, std::string_view name, const Session& s) const;
};

}  // namespace qm
