// Card checks, the space preflight and crash-safe preparation of a pass.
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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/confined_root.h"
#include "base/context.h"
#include "core/firmware.h"
#include "core/session.h"
#include "core/storage.h"

namespace qm {

inline constexpr std::uint64_t kSpaceReserve = 16777216;    // 16 MiB on top of the files
inline constexpr std::int64_t kLargestCardFile = 33554432;  // 32 MiB: larger is never hashed
inline constexpr std::uint64_t kLargestUnit = 1073741824;   // 1 GiB

struct PreflightResult {
  std::uint64_t Required = 0;
  std::vector<std::string> Accepted;  // firmware names on the card that may stay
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

Result<std::uint64_t> Required(std::span<const Payload> payloads, std::uint64_t unit);
Result<ConfinedRoot> openCard(const std::string& path);
Status checkMount(const ConfinedRoot& root, const std::string& path);
// The Hash of a plain file on the card; lookup errors are returned unchanged.
Result<std::string> digest(const ConfinedRoot& root, std::string_view name);
// The names in the card's top directory, sorted; listed by path.
Result<std::vector<std::string>> listMount(const std::string& path);
// The final files of a pass: each payload on the card with its digest and
// recorded as owned with it, and no other firmware file beside them. A card
// folder that cannot be listed fails with `listing_fault`: for a preparation
// its own files are in doubt ("verify"); before a release the card could
// not be read ("access").
Status finalFilesVerified(const ConfinedRoot& root, std::span<const Payload> payloads, const Session& s,
                          FaultCode listing_fault);

}  // namespace qm
