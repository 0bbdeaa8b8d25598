// Preparation of a pass: every file is written under a staging name that the
// journal lists first, flushed, read back from the card (not from the
// computer's cache) and hashed, and only then renamed to its final name
// and recorded as owned. A failure at any point leaves the
// card with the pass's verified files or with nothing the journal cannot
// account for.
//
// A new, renamed or removed name is durable only once the card's folder is
// flushed, so the folder is flushed after every such change and before the
// journal records anything that rests on it: after a power cut the journal
// never claims more than the card holds. On FAT a renamed file's entry gets
// its size only with the file's own flush, which the rename does after the
// folder's; until then a cut can leave the final name empty, so the journal
// lists that name as pending before the rename, and a later attempt
// replaces what a cut left of it (Engine::leftByCut). A rename never
// replaces a file: our old final file is removed first.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "core/card.h"
#include "core/engine.h"
#include "core/photo.h"

namespace qm {
namespace {

// A file of ours that could not be read: the card failed or its file
// system is damaged, which no other program's file explains.
std::unexpected<Error> unreadable(const std::string& name) {
  return failFault(FaultCode::access, name, Error::Hint::card_damaged);
}

// Read back from the card, a file of the pass is not what was written.
std::unexpected<Error> notKept(const std::string& name) {
  return failFault(FaultCode::verify, name, Error::Hint::card_lost_writes);
}

// Why a lookup of `name` failed, other than its absence.
std::unexpected<Error> lookupFailed(const std::string& name, const Error& e) {
  if (e.deviceFailed()) return unreadable(name);
  return failFault(FaultCode::conflict, name);
}

class Preparation {
 public:
  Preparation(const Engine& engine, const Context& ctx, const Target& selected, Session& s, const ConfinedRoot& root,
              std::span<const Payload> payloads)
      : e_(engine), ctx_(ctx), selected_(selected), s_(s), root_(root), payloads_(payloads) {}

  Status run() {
    QM_TRY(cleanEarlierAttempt());
    for (const auto& p : payloads_) {
      QM_TRY(stage(p));
    }
    QM_TRY(commit());
    // A pass without the bootloader leaves none on the card: the package's
    // own copy would only make the final check refuse the pass after its
    // files were written (pass 3 installs the firmware alone; in passes 4
    // and 5 a copy the owner put back or a lost journal forgot).
    if (FindPass(s_.Pass)->RemovesBootloader || !installsBootloader()) {
      QM_TRY(removeBootloader());
    }
    return verifyFinal();
  }

  // Run on every failure once the first journal write has succeeded.
  void cleanUp(const Error& failure) {
    std::vector<std::string> gone;
    for (auto it = s_.Pending->begin(); it != s_.Pending->end();) {
      if (firmwareName(it->first) && !committed_.contains(it->first)) {
        ++it;  // the card may hold what a failed rename left there: the next attempt looks
        continue;
      }
      if (!stagingName(it->first)) {
        it = s_.Pending->erase(it);  // never ours to remove
        continue;
      }
      auto removed = root_.Remove(it->first);
      if (removed || removed.error().notFound()) gone.push_back(it->first);
      ++it;
    }
    // Forgotten only once their removal is durable.
    if (gone.empty() || root_.Sync()) {
      for (const auto& name : gone) s_.Pending->erase(name);
    }
    s_.Record("error", failure.text());
    ignore(e_.WriteJournal(s_), "the failure is what the caller hears; the journal last written still holds");
  }

 private:
  Status recheck() {
    QM_TRY(e_.check(ctx_, selected_, s_));
    return checkMount(root_, selected_.Path);
  }

  // A whole image under a final name that the journal or the package accounts for.
  bool ourImage(const std::string& name, const std::string& d) const {
    auto owned = s_.Owned->find(name);
    return (owned != s_.Owned->end() && owned->second == d) || e_.ownImage(name, d);
  }

  Status syncCard() {
    QM_TRY_FAULT(FaultCode::copy, root_.Sync());
    return {};
  }

  Status save() {
    QM_TRY_FAULT(FaultCode::session, e_.WriteJournal(s_));
    return {};
  }

  Status cleanEarlierAttempt() {
    for (const auto& [name, recorded] : *s_.Pending) remembered_.insert(name);
    for (const auto& name : remembered_) {
      QM_TRY(recheck());
      auto d = digest(root_, name);
      if (!d) {
        if (!d.error().notFound()) return lookupFailed(name, d.error());
        s_.Pending->erase(name);
        continue;
      }
      if (*d != s_.Pending->at(name) && !stagingName(name) && !e_.leftByCut(root_, name, s_)) {
        // A final name whose rename never took place still holds an image
        // of ours; the commit replaces it.
        if (!firmwareName(name) || !ourImage(name, *d)) return failFault(FaultCode::conflict, name);
        s_.Pending->erase(name);
        continue;
      }
      QM_TRY_FAULT(FaultCode::copy, root_.Remove(name));
      QM_TRY(syncCard());
      s_.Pending->erase(name);
    }
    return {};
  }

  Result<UniqueFile> createStaging(const std::string& name, const Payload& p) {
    auto fd = root_.CreateExclusive(name, 0600);
    // Ours by the journal, or by name and content: a file under the staging
    // name of this very image that holds nothing or only its first bytes is
    // what an interrupted copy of this updater leaves, even when the journal
    // that listed it was lost.
    if (!fd && fd.error().exists() && stagingName(name) &&
        (remembered_.contains(name) || holdsPrefixOf(root_, name, p.Data.text()))) {
      QM_TRY(recheck());
      if (auto st = root_.Remove(name); !st && !st.error().notFound()) {
        return failFault(FaultCode::copy, st.error());
      }
      fd = root_.CreateExclusive(name, 0600);
    }
    if (!fd) {
      if (!fd.error().exists()) return failFault(FaultCode::copy, fd.error());
      // Someone else's file under our staging name: forget the name, leave the file.
      s_.Pending->erase(name);
      QM_TRY(save());
      return failFault(FaultCode::conflict, name);
    }
    return fd;
  }

  Status stage(const Payload& p) {
    QM_TRY(recheck());
    QM_TRY_FAULT(FaultCode::copy, e_.signal("copying"));
    const std::string name = StagingNameFor(p);
    (*s_.Pending)[name] = p.SHA256;
    QM_TRY(save());  // the name is on disk before the file exists

    auto fd = QM_TRY(createStaging(name, p));
    const std::string where = root_.where(name);
    // The file's clusters first, flushed while its entry still says size
    // 0: on FAT the entry's size then never runs ahead of a chain that has
    // not reached the card, whatever a cut interrupts.
    Status written = ReserveSpace(fd.get(), p.Size, where);
    if (written) written = SyncFile(fd.get(), where);
    if (written) written = WriteAll(fd.get(), p.Data.text(), where);
    if (written) written = SyncFile(fd.get(), where);
    Status closed = fd.close(where);
    if (!written) return failFault(FaultCode::copy, written.error());
    if (!closed) return failFault(FaultCode::copy, closed.error());

    QM_TRY_FAULT(FaultCode::verify, e_.signal("verifying"));
    auto d = digest(root_, name, ReadFrom::card);
    if (!d) {
      Error e = Error::fault(FaultCode::verify, name);
      if (d.error().deviceFailed()) e = e.withHint(Error::Hint::card_damaged);
      return fail(e);
    }
    if (*d != p.SHA256) return notKept(name);
    staged_[p.Name] = name;
    return {};
  }

  Status commit() {
    QM_TRY_FAULT(FaultCode::copy, e_.signal("committing"));
    QM_TRY(recheck());
    for (const auto& p : payloads_) {
      QM_TRY(recheck());
      auto d = digest(root_, p.Name);
      if (d) {
        if (*d != p.SHA256 && !ourImage(p.Name, *d) && !e_.leftByCut(root_, p.Name, s_)) {
          return failFault(FaultCode::conflict, p.Name);
        }
      } else if (!d.error().notFound()) {
        return lookupFailed(p.Name, d.error());
      }
      const std::string& staged = staged_.at(p.Name);
      // Ours before the rename: a cut before the renamed file's flush can
      // leave this name empty on FAT.
      (*s_.Pending)[p.Name] = p.SHA256;
      QM_TRY(save());
      if (d) {
        // Never a rename over a file on FAT: a cut could leave the old
        // entry pointing at clusters the rename freed. Our old file goes
        // first, durably; the journal lists the name as pending meanwhile.
        QM_TRY(recheck());
        QM_TRY_FAULT(FaultCode::copy, root_.Remove(p.Name));
        QM_TRY(syncCard());
      }
      // The rename flushes the folder, then the file under its new name.
      QM_TRY_FAULT(FaultCode::copy, root_.Rename(staged, p.Name));
      committed_.insert(p.Name);
      if (e_.Checkpoint) {
        // The final file is whole on the card; the journal does not own it yet.
        QM_TRY_FAULT(FaultCode::copy, e_.Checkpoint("after-commit-" + p.Name));
      }
      (*s_.Owned)[p.Name] = p.SHA256;
      s_.Pending->erase(staged);
      s_.Pending->erase(p.Name);
      QM_TRY(save());
    }
    return {};
  }

  bool installsBootloader() const {
    const std::string& name = e_.Package.Payloads.at(kBootloaderRow).Name;
    return std::any_of(payloads_.begin(), payloads_.end(), [&](const Payload& p) { return p.Name == name; });
  }

  // A pass that installs the firmware alone after one with the bootloader:
  // the bootloader goes, but only when it holds exactly the package's
  // bootloader, which makes it the updater's own copy whether or not the
  // journal still lists it, or what a cut left of the copy the journal owns.
  Status removeBootloader() {
    const Payload& bootloader_payload = e_.Package.Payloads.at(kBootloaderRow);
    const std::string& name = bootloader_payload.Name;
    auto d = digest(root_, name);
    if (d) {
      if (*d != bootloader_payload.SHA256 && !e_.leftByCut(root_, name, s_))
        return failFault(FaultCode::conflict, name);
      QM_TRY(recheck());
      QM_TRY_FAULT(FaultCode::copy, root_.Remove(name));
      QM_TRY(syncCard());
    } else if (!d.error().notFound()) {
      return lookupFailed(name, d.error());
    }
    s_.Owned->erase(name);  // saved with the final write
    return {};
  }

  Status verifyFinal() {
    QM_TRY_FAULT(FaultCode::verify, e_.signal("verifying"));
    QM_TRY(recheck());
    QM_TRY(finalFilesVerified(root_, payloads_, s_, FaultCode::verify));
    s_.State = std::string(state::prepared);
    s_.Record("verified", "pass " + std::to_string(s_.Pass) + " final files verified");
    if (auto st = save(); !st) {
      // Not prepared until the journal says so: the clean-up saves "preparing".
      s_.State = std::string(state::preparing);
      return st;
    }
    return {};
  }

  const Engine& e_;
  const Context& ctx_;
  const Target& selected_;
  Session& s_;
  const ConfinedRoot& root_;
  std::span<const Payload> payloads_;
  std::set<std::string> remembered_;
  std::map<std::string, std::string> staged_;  // final name -> staging name
  std::set<std::string> committed_;            // final names renamed and flushed in this attempt
};

}  // namespace

Status finalFilesVerified(const ConfinedRoot& root, std::span<const Payload> payloads, const Session& s,
                          FaultCode listing_fault) {
  std::set<std::string, std::less<>> names;
  for (const auto& p : payloads) {
    names.insert(p.Name);
    auto d = digest(root, p.Name, ReadFrom::card);
    const auto owned = s.Owned ? s.Owned->find(p.Name) : FileDigests::const_iterator{};
    const bool owned_right = s.Owned && owned != s.Owned->end() && owned->second == p.SHA256;
    if (d && *d != p.SHA256 && owned_right) return notKept(p.Name);
    if (!d || *d != p.SHA256 || !owned_right) {
      Error e = Error::fault(FaultCode::verify, p.Name);
      if (!d && d.error().deviceFailed()) e = e.withHint(Error::Hint::card_damaged);
      return fail(e);
    }
  }
  auto entries = root.List(".");
  if (!entries) return failFault(listing_fault, entries.error());
  for (const auto& entry : *entries) {
    if (firmwareName(entry) && !names.contains(entry)) return failFault(FaultCode::conflict, entry);
  }
  return {};
}

// What a failed step says of the card, for the owner's words: a card that
// is no longer listed went; a write or read the device failed, or refused
// on a card that was writable a moment before, points at a damaged file
// system or a failing card.
Error Engine::explained(const Context& ctx, const Target& selected, const Session& s, const Error& failure) const {
  if (failure.isContext()) return failure;
  // Gone first: a read or write that failed because the cable was pulled
  // looks like a failing card until the card is looked for.
  if (failure.deviceGone()) return failure.withHint(Error::Hint::card_gone);
  if (auto fresh = check(ctx, selected, s); !fresh && fresh.error().hint() == Error::Hint::card_gone) {
    return failure.withHint(Error::Hint::card_gone);
  }
  if (failure.hint() != Error::Hint::none) return failure;
  if (failure.deviceFailed() || failure.readOnly()) return failure.withHint(Error::Hint::card_damaged);
  return failure;
}

Status Engine::Prepare(const Context& ctx, const Target& selected, Session& s) const {
  if (s.State != state::review && s.State != state::preparing)
    return failFault(FaultCode::state, "preparation unavailable");
  if (!Eligible(s.Photo)) return failFault(FaultCode::version, s.Photo.Software);
  if (s.Pass < s.FirstPass())
    return failFault(FaultCode::state, "reapplying installed stages requires explicit recovery");
  if (s.Photo.Software == kLatestRelease && !s.Recovery && !s.Reapply) {
    return failFault(FaultCode::state, "latest firmware is already installed");
  }
  if (!WriteJournal) return failFault(FaultCode::session, "journal writer required");
  QM_TRY(Preflight(ctx, selected, s));
  auto root = QM_TRY_FAULT(FaultCode::target, openCard(selected.Path));
  auto payloads = QM_TRY(Package.Stage(s.Pass));

  if (!s.Owned) s.Owned.emplace();
  if (!s.Pending) s.Pending.emplace();
  s.State = std::string(state::preparing);
  s.Record("preparing", "pass " + std::to_string(s.Pass));
  QM_TRY_FAULT(FaultCode::session, WriteJournal(s));

  Preparation prep(*this, ctx, selected, s, root, payloads);
  Status result = prep.run();
  if (result) return result;
  prep.cleanUp(result.error());
  return fail(explained(ctx, selected, s, result.error()));
}

Status Engine::VerifyPrepared(const Context& ctx, const Target& selected, Session s) const {
  if (s.State != state::prepared) return failFault(FaultCode::state, "prepared verification unavailable");
  QM_TRY(check(ctx, selected, s));
  auto payloads = QM_TRY(Package.Stage(s.Pass));
  auto root = QM_TRY_FAULT(FaultCode::target, openCard(selected.Path));
  QM_TRY(finalFilesVerified(root, payloads, s, FaultCode::access));
  QM_TRY(check(ctx, selected, s));
  return checkMount(root, selected.Path);
}

}  // namespace qm
