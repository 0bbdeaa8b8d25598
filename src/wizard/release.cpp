// Releasing a prepared card, the restart screen, and taking up a session
// that was interrupted.
#include "wizard/refusals.h"
#include "wizard/service_impl.h"

namespace qm::wizard {
namespace {

// Linear search of a listing by card ID; callers use it to refuse going on while the session's
// card is still mounted.
bool cardListed(const std::vector<Target>& cards, const std::string& id) {
  for (const auto& c : cards) {
    if (c.ID == id) return true;
  }
  return false;
}

}  // namespace

// The chosen card must still hold the verified prepared files before anything is released. Where
// the storage allows only a manual eject, the session is parked on the prepared screen. Otherwise
// a successful eject leads to the camera screen. A failed eject is reported through problem_ and
// the "eject.failed" notice, not through the returned status.
Status ServiceImpl::eject() {
  QM_TRY(engine_.VerifyPrepared(Context::Background(), card_.chosen, session_));
  if (manualEjectOnly()) {
    problem_.reset();
    notice_.clear();
    session_.State = std::string(state::prepared);
    nav_.view = Screen::prepared;
    return save();
  }
  auto released = opts_.Storage->Eject(Context::Background(), card_.chosen);
  if (released) return cameraReady(std::string(isDemo() ? kEjectedBySimulator : kEjectedByOS));
  const Fault* f = released.error().findFault();
  // A manual_eject fault keeps only its detail; any other failure is wrapped whole as an eject
  // fault.
  if (f != nullptr && f->Code == FaultCode::manual_eject) {
    problem_ = Error::fault(FaultCode::manual_eject, f->Detail);
  } else {
    problem_ = Error::fault(FaultCode::eject, released.error());
  }
  notice_ = "eject.failed";
  return {};
}

// Clears the last problem and notice, records how the card was released, and saves the journal in
// the camera state.
Status ServiceImpl::cameraReady(const std::string& kind) {
  problem_.reset();
  notice_.clear();
  ejected_ = kind;
  session_.State = std::string(state::camera);
  session_.Record(kind, "safe removal confirmed");
  nav_.view = Screen::camera;
  return save();
}

// The owner's word that the card is out is accepted only when a fresh listing no longer shows the
// session's card; a failed listing becomes a storage fault.
Status ServiceImpl::manualEject() {
  auto listed = opts_.Storage->List(Context::Background());
  if (!listed) return fail(StorageFault(FaultCode::eject, listed.error()));
  if (cardListed(*listed, session_.TargetID)) {
    return failFault(FaultCode::eject, "selected card is still mounted");
  }
  return cameraReady("ejected-user");
}

// Each payload staged for the pass must appear in Owned under its name with the same SHA256. A
// missing Owned map, a missing name or a different digest fails with the file's name. An empty
// stage passes.
Status ServiceImpl::verifyOwned(int pass) const {
  auto payloads = QM_TRY(engine_.Package.Stage(pass));
  for (const auto& p : payloads) {
    auto it = session_.Owned ? session_.Owned->find(p.Name) : FileDigests::const_iterator{};
    if (!session_.Owned || it == session_.Owned->end() || it->second != p.SHA256) {
      return failFault(FaultCode::verify, p.Name);
    }
  }
  return {};
}

// An interrupted session (preparing or prepared) accepts only "notstarted" or "installed". For
// "notstarted" on prepared, preparedFilesLost may send it back to select. Otherwise resumePrepared
// takes over.
Status ServiceImpl::resume(const Request& r) {
  const std::string st = session_.State;
  const bool interrupted = st == state::preparing || st == state::prepared;
  if (interrupted && r.Value != "notstarted" && r.Value != "installed") {
    return failFault(FaultCode::state, std::string(kActionUnavailable));
  }
  if (r.Value == "installed") {
    // "installed" needs the prepared state, an explicit confirmation, the card gone and the owned
    // files matching before the camera state is reached.
    if (st != state::prepared || !r.Confirm) {
      return failFault(FaultCode::state, std::string(kActionUnavailable));
    }
    auto listed = opts_.Storage->List(Context::Background());
    if (!listed) return fail(StorageFault(FaultCode::eject, listed.error()));
    if (cardListed(*listed, session_.TargetID)) {
      return failFault(FaultCode::eject, "selected card is still mounted");
    }
    QM_TRY(verifyOwned(session_.Pass));
    if (auto* sim = simulated()) {
      QM_TRY(sim->SimulateInstall(session_.Pass));
    }
    session_.State = std::string(state::camera);
    session_.Record("ejected-user", "installation reported on resume");
    QM_TRY(session_.ConfirmCamera());
  } else if (st == state::review || st == state::select || st == state::preparing || preparedFilesLost()) {
    session_.State = std::string(state::select);
  } else if (st == state::ejected) {
    session_.State = std::string(state::camera);
  } else if (st == state::prepared) {
    return resumePrepared();
  }
  // The card is checked again before any next step.
  card_.checked = false;
  card_.fresh = false;
  showSessionState();
  if (nav_.view == Screen::select) {
    QM_TRY(autoList());
  }
  return save();
}

// The card of a prepared pass is attached but no longer holds the verified
// files (a power cut on a card whose folder was not yet flushed can do
// that): the failure is recorded and the pass is prepared again.
bool ServiceImpl::preparedFilesLost() {
  if (session_.State != state::prepared) return false;
  auto listed = opts_.Storage->List(Context::Background());
  if (!listed) return false;
  for (const auto& card : *listed) {
    if (card.ID != session_.TargetID) continue;
    auto verified = engine_.VerifyPrepared(Context::Background(), card, session_);
    const Fault* f = verified ? nullptr : verified.error().findFault();
    // Only a verify fault means the files are lost. A passing check or any other fault leaves the
    // state as it is.
    if (f == nullptr || f->Code != FaultCode::verify) return false;
    session_.State = std::string(state::preparing);
    session_.Record("error", verified.error().text());
    return true;
  }
  return false;
}

// When the bound card is listed, it is chosen again and eject verifies and releases it. When it is
// absent, it counts as removed by the owner once the owned files match.
Status ServiceImpl::resumePrepared() {
  auto listed = opts_.Storage->List(Context::Background());
  if (!listed) return fail(StorageFault(FaultCode::target, listed.error()));
  for (const auto& card : *listed) {
    if (card.ID != session_.TargetID) continue;
    card_.chosen = card;
    session_.State = std::string(state::prepared);
    nav_.view = Screen::prepared;
    session_.Record("resume-eject", "verified files already on card; ejecting");
    return eject();
  }
  QM_TRY(verifyOwned(session_.Pass));
  return cameraReady("ejected-user");
}

}  // namespace qm::wizard
