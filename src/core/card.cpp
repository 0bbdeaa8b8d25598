/*
 * Checks a selected card before a pass writes to it and decides which firmware files already on it
 * may stay. Engine::Preflight stages the payloads, re-inspects the card through check, works out
 * the space needed with Required, opens the mount as a ConfinedRoot and hashes each firmware-named
 * file with digest. A file is accepted when its digest matches a staged payload, a digest the
 * session owns, an image of the package, or a prefix of one that an interrupted write left
 * (leftByCut). Space shortfalls travel as a detail text that SpaceDetail writes and
 * ReadSpaceDetail reads back.
 */
#include "core/card.h"
#include "base/ascii.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>

#include "base/hash.h"
#include "core/engine.h"

namespace qm {

// Inspects the path afresh, so a card swapped or changed since it was selected fails. Its ID must
// equal both the selection's and the session's.
Result<Target> Engine::check(const Context& ctx, const Target& selected, const Session& s) const {
  if (auto err = ctx.err()) return fail(*err);
  auto fresh = Storage->Inspect(ctx, selected.Path);
  if (!fresh) {
    Error e = StorageFault(FaultCode::target, fresh.error());
    // No longer listed: the card went, rather than changed.
    if (fresh.error().code() == "target") e = e.withHint(Error::Hint::card_gone);
    return fail(e);
  }
  const Target& t = *fresh;
  constexpr const char* kNotOurs = "card changed or is not writable external storage";
  // "\" is the root of the current drive on Windows, "/" the system's root here.
  if (t.ID.empty() || t.ID != selected.ID || t.ID != s.TargetID || t.Path != selected.Path || !t.External ||
      t.Path == "\\" || t.Path == "/") {
    return failFault(FaultCode::target, kNotOurs);
  }
  if (t.ReadOnly) {
    // The same card, refusing writes. Before any pass began on it that is
    // its lock switch or a read-only mount; once one has, the system most
    // likely made it read-only after finding its file system damaged.
    const bool during_pass =
        s.State == state::preparing || (s.Events && std::any_of(s.Events->begin(), s.Events->end(),
                                                                [](const Event& e) { return e.Kind == "preparing"; }));
    return failFault(FaultCode::target, kNotOurs,
                     during_pass ? Error::Hint::card_damaged : Error::Hint::card_write_protected);
  }
  // Only FAT32 is accepted, compared case-insensitively, and the fault's detail is the file system
  // that was found.
  if (AsciiLowered(t.FS) != "fat32") return failFault(FaultCode::filesystem, t.FS);
  return t;
}

// Rounds each file up to whole allocation units on top of kSpaceReserve. With unit 32768, size 0
// adds 0, size 1 adds 32768 and size 32769 adds 65536.
Result<std::uint64_t> Required(std::span<const Payload> payloads, std::uint64_t unit) {
  if (unit < 1 || unit > kLargestUnit) return failFault(FaultCode::space, "invalid allocation unit");
  std::uint64_t total = kSpaceReserve;
  for (const auto& p : payloads) {
    if (p.Size < 0) return failFault(FaultCode::space, "invalid file size");
    const auto size = static_cast<std::uint64_t>(p.Size);
    // unit - 1 + size cannot wrap: size < 2^63 and unit <= 2^30.
    const std::uint64_t rounded = (unit + size - 1) / unit * unit;
    // Tested before the addition, so a sum past 2^64 fails instead of wrapping.
    if (rounded > std::numeric_limits<std::uint64_t>::max() - total) {
      return failFault(FaultCode::space, "sum overflow");
    }
    total += rounded;
  }
  return total;
}

namespace {

constexpr std::string_view kAvailable = "available=";
constexpr std::string_view kRequired = " required=";

// A whole decimal number, nothing before or after it.
std::optional<std::uint64_t> wholeNumber(std::string_view digits) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The empty test refuses "". from_chars refuses a sign or blank in front, and its error code
  // catches numbers too large for 64 bits.
  if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return n;
}

}  // namespace

std::string SpaceDetail(SpaceShortfall s) {
  // {100, 200} is written "available=100 required=200".
  return std::string(kAvailable) + std::to_string(s.Available) + std::string(kRequired) + std::to_string(s.Required);
}

std::optional<SpaceShortfall> ReadSpaceDetail(std::string_view detail) {
  if (!detail.starts_with(kAvailable)) return std::nullopt;
  detail.remove_prefix(kAvailable.size());
  // Splits at the first " required=", and both sides must be whole numbers alone.
  const auto split = detail.find(kRequired);
  if (split == std::string_view::npos) return std::nullopt;
  const auto available = wholeNumber(detail.substr(0, split));
  const auto required = wholeNumber(detail.substr(split + kRequired.size()));
  if (!available || !required) return std::nullopt;
  return SpaceShortfall{*available, *required};
}

Result<ConfinedRoot> openCard(const std::string& path) {
  auto st = LstatPath(path);
  if (!st) return fail(st.error());
  if (!st->directory()) return failFault(FaultCode::target, "mount root is not a plain directory");
  // Not following the final link closes the gap between the check and the open.
  return ConfinedRoot::Open(path, /*follow_final=*/false);
}

// Compares the opened root with what the path names now, following links, so a directory replaced
// or mounted over after the open is caught.
Status checkMount(const ConfinedRoot& root, const std::string& path) {
  auto self = root.StatSelf();
  if (!self) return failFault(FaultCode::target, self.error());
  auto mounted = StatPath(path);
  if (!mounted) return failFault(FaultCode::target, mounted.error());
  if (!self->sameFile(*mounted)) {
    return failFault(FaultCode::target, "mount directory replaced");
  }
  return {};
}

Result<std::string> digest(const ConfinedRoot& root, std::string_view name, ReadFrom from) {
  auto st = root.Lstat(name);
  if (!st) return fail(st.error());
  if (!st->regular()) return failFault(FaultCode::conflict, std::string(name));
  Sha256 hasher;
  // Never more than the largest file plus one byte, so that a file that
  // grew since its status was taken still shows as too large.
  auto hashAll = [&](auto&& next) -> Status {
    // The total bytes hashed are capped here, whatever the file's status said.
    std::int64_t left = kLargestCardFile + 1;
    while (left > 0) {
      auto chunk = QM_TRY(next());
      if (chunk.empty()) break;
      const auto take = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
      hasher.update(chunk.first(take));
      left -= static_cast<std::int64_t>(take);
    }
    return {};
  };
  // ReadFrom::card reads through ReadBackFile from the device itself, and anything else takes an
  // ordinary read.
  if (from == ReadFrom::card) {
    auto file = QM_TRY(root.OpenReadBack(name));
    // The size comes from the status taken before the open, and hashAll's cap covers growth after
    // it.
    if (st->size > kLargestCardFile) return failFault(FaultCode::conflict, std::string(name));
    QM_TRY(hashAll([&] { return file.next(); }));
    return hasher.hex();
  }
  auto file = QM_TRY(root.OpenRead(name));
  if (st->size > kLargestCardFile) return failFault(FaultCode::conflict, std::string(name));
  std::vector<std::uint8_t> buf(1 << 20);
  QM_TRY(hashAll([&]() -> Result<std::span<const std::uint8_t>> {
    auto n = QM_TRY(ReadSome(file.get(), buf, root.where(name)));
    return std::span<const std::uint8_t>(buf.data(), n);
  }));
  return hasher.hex();
}

Result<std::vector<std::string>> listMount(const std::string& path) {
  auto names = ListDir(path);
  // Sorting fixes the order files are checked in, so the first conflict reported does not depend
  // on the listing's order.
  if (names) std::sort(names->begin(), names->end());
  return names;
}

Result<PreflightResult> Engine::Preflight(const Context& ctx, const Target& selected, const Session& s) const {
  auto payloads = QM_TRY(Package.Stage(s.Pass));
  auto fresh = QM_TRY(check(ctx, selected, s));
  auto required = QM_TRY(Required(payloads, fresh.Unit));
  // A shortfall carries both numbers in the detail so ReadSpaceDetail can recover them.
  if (fresh.Available < required) {
    return failFault(FaultCode::space, SpaceDetail({fresh.Available, required}));
  }
  auto root = openCard(selected.Path);
  if (!root) return failFault(FaultCode::target, root.error());
  auto names = listMount(selected.Path);
  if (!names) return failFault(FaultCode::access, names.error());

  std::map<std::string, std::string, std::less<>> expected;
  for (const auto& p : payloads) expected[p.Name] = p.SHA256;
  PreflightResult result{required, {}, fresh};
  for (const auto& name : *names) {
    // Names that firmwareName rejects are neither checked nor listed as accepted.
    if (!firmwareName(name)) continue;
    auto d = digest(*root, name);
    if (!d) {
      // A file that cannot be read is damaged, not someone else's.
      if (d.error().deviceFailed()) return failFault(FaultCode::access, name, Error::Hint::card_damaged);
      return failFault(FaultCode::conflict, name);
    }
    auto want = expected.find(name);
    // The default iterator is never compared, since is_owned tests s.Owned first.
    auto owned = s.Owned ? s.Owned->find(name) : FileDigests::const_iterator{};
    const bool is_payload = want != expected.end() && want->second == *d;
    const bool is_owned = s.Owned && owned != s.Owned->end() && owned->second == *d;
    if (!is_payload && !is_owned && !ownImage(name, *d) && !leftByCut(*root, name, s)) {
      // An empty file is not proven ours and stays, but the owner is told
      // what it is: what an interruption leaves once its record is lost.
      auto st = root->Lstat(name);
      Error e = Error::fault(FaultCode::conflict, name);
      if (st && st->size == 0) e = e.withHint(Error::Hint::empty_firmware_file);
      return fail(e);
    }
    // Accepted ends up holding every firmware file allowed to stay, in sorted order.
    result.Accepted.push_back(name);
  }
  return result;
}

// True when the file's bytes equal the start of image, an empty file included. It is false on any
// failed status, open or read, or when the file is longer than image.
bool holdsPrefixOf(const ConfinedRoot& root, std::string_view name, std::string_view image) {
  auto st = root.Lstat(name);
  if (!st || !st->regular() || st->size > static_cast<std::int64_t>(image.size())) return false;
  auto file = root.OpenRead(name);
  if (!file) return false;
  std::vector<std::uint8_t> buf(1 << 20);
  for (std::size_t at = 0;;) {
    auto n = ReadSome(file->get(), buf, root.where(name));
    if (!n) return false;
    if (*n == 0) return true;
    // The length test keeps memcmp inside image and also catches a file that grew past it.
    if (*n > image.size() - at || std::memcmp(buf.data(), image.data() + at, *n) != 0) return false;
    at += *n;
  }
}

// Only names the package writes qualify. The digest recorded in Owned or Pending selects the
// package image the file must be a prefix of.
bool Engine::leftByCut(const ConfinedRoot& root, std::string_view name, const Session& s) const {
  const bool final_name =
      std::any_of(Package.Payloads.begin(), Package.Payloads.end(), [&](const Payload& p) { return p.Name == name; });
  if (!final_name) return false;
  const std::string key(name);
  for (const std::optional<FileDigests>* recorded : {&s.Owned, &s.Pending}) {
    if (!*recorded) continue;
    auto it = (*recorded)->find(key);
    if (it == (*recorded)->end()) continue;
    // An image the package does not hold leaves only the empty file to recognise.
    std::string_view image;
    for (const auto& p : Package.Payloads) {
      if (p.Name == name && p.SHA256 == it->second) image = p.Data.text();
    }
    // A recorded digest the package does not hold leaves image empty, so only an empty file
    // matches.
    if (holdsPrefixOf(root, name, image)) return true;
  }
  return false;
}

// True when the package holds an image with both this name and this digest.
bool Engine::ownImage(std::string_view name, std::string_view digest) const {
  return std::any_of(Package.Payloads.begin(), Package.Payloads.end(),
                     [&](const Payload& p) { return p.Name == name && p.SHA256 == digest; });
}

// Progress only informs, while Checkpoint's status is returned and can stop the caller. Either one
// may be unset.
Status Engine::signal(std::string_view step) const {
  if (Progress) Progress(step);
  if (Checkpoint) return Checkpoint(step);
  return {};
}

}  // namespace qm
