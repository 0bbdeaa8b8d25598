// The card checks that the engine's steps share (core/engine.h): the space a
// pass needs, the card's confined root and mount check, its digests and
// listing, and the check of a pass's final files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/confined_root.h"
#include "base/context.h"
#include "core/firmware.h"
#include "core/session.h"

namespace qm {

inline constexpr std::uint64_t kSpaceReserve = 16777216;    // 16 MiB on top of the files
inline constexpr std::int64_t kLargestCardFile = 33554432;  // 32 MiB: larger is never hashed
inline constexpr std::uint64_t kLargestUnit = 1073741824;   // 1 GiB

Result<std::uint64_t> Required(std::span<const Payload> payloads, std::uint64_t unit);
// The detail of a "space" fault, and the figures read back from one, so
// that what a screen says of the space follows from one format.
struct SpaceShortfall {
  std::uint64_t Available = 0;
  std::uint64_t Required = 0;
};
std::string SpaceDetail(SpaceShortfall s);
std::optional<SpaceShortfall> ReadSpaceDetail(std::string_view detail);
Result<ConfinedRoot> openCard(const std::string& path);
Status checkMount(const ConfinedRoot& root, const std::string& path);
// Where a digest's bytes come from: the system's cache serves reads that
// only look; a read that verifies what was written must come from the card.
enum class ReadFrom { cache, card };
// The Hash of a plain file on the card; lookup errors are returned unchanged.
Result<std::string> digest(const ConfinedRoot& root, std::string_view name, ReadFrom from = ReadFrom::cache);
// Whether the plain file `name` is empty or holds the first bytes of
// `image` and nothing more. Any doubt (a lookup or read error) is a no.
bool holdsPrefixOf(const ConfinedRoot& root, std::string_view name, std::string_view image);
// The names in the card's top directory, sorted; listed by path.
Result<std::vector<std::string>> listMount(const std::string& path);
// The final files of a pass, read back from the card: each payload there with its digest and
// recorded as owned with it, and no other firmware file beside them. A card
// folder that cannot be listed fails with `listing_fault`: for a preparation
// its own files are in doubt ("verify"); before a release the card could
// not be read ("access").
Status finalFilesVerified(const ConfinedRoot& root, std::span<const Payload> payloads, const Session& s,
                          FaultCode listing_fault);

}  // namespace qm
