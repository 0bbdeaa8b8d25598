// Finding the cards, binding the session to one, learning the camera's
// release from the newest photo and checking the card before every pass.
#include <algorithm>
#include <filesystem>
#include <set>

#include "base/fs.h"
#include "base/path.h"
#include "core/photo.h"
#include "wizard/service_impl.h"

namespace qm::wizard {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kListLimit = 30s;

// The photo's path on the card, with "/" between folders; the path as given
// when it does not lie on the card.
std::string pathOnCard(const std::string& path, const std::string& card) {
  const fs::path rel = Utf8Path(path).lexically_normal().lexically_relative(Utf8Path(card).lexically_normal());
  if (card.empty() || rel.empty() || rel.is_absolute() || *rel.begin() == "..") return path;
  const std::u8string text = rel.generic_u8string();
  return {text.begin(), text.end()};
}

// Path on the card, NUL, size, NUL, EXIF digest: a photo is new when any of
// them differs. The card's mount path is left out: the same card may come
// back under another one.
std::string identity(const Photo& p, const std::string& card) {
  if (p.Path.empty()) return {};
  std::string id = pathOnCard(p.Path, card);
  id += '\0';
  id += std::to_string(p.Size);
  id += '\0';
  id += p.SHA256;
  return id;
}

// Whether `checked` names the photo whose identity is `id`. Journals of
// earlier versions hold the photo's absolute path: that one matches when it
// ends in the photo's path on the card and the rest is the same.
bool samePhoto(std::string_view checked, std::string_view id) {
  if (checked == id) return true;
  const auto cut = checked.find('\0');
  const auto id_cut = id.find('\0');
  if (cut == std::string_view::npos || id_cut == std::string_view::npos) return false;
  if (checked.substr(cut) != id.substr(id_cut)) return false;
  std::string old(checked.substr(0, cut));
  std::replace(old.begin(), old.end(), '\\', '/');
  const std::string_view rel = id.substr(0, id_cut);
  return old.size() > rel.size() && old.ends_with(rel) && old[old.size() - rel.size() - 1] == '/';
}

std::unexpected<Error> incompatible() { return failFault(FaultCode::version, "incompatible photo metadata"); }

// A card on which the camera has never saved a photo: no DCIM folder, or
// nothing readable in it. The scan's only fault of its own without photos
// is the missing DCIM; every other early end is the limit, the context or
// the walk.
bool noPhotoOnCard(const ScanResult& scan) {
  if (!scan.photos.empty()) return false;
  if (!scan.error) return true;
  const Fault* f = scan.error->findFault();
  return f != nullptr && f->Code == FaultCode::photo;
}

constexpr std::string_view kPartialNotice = "photo.partial";

}  // namespace

bool ServiceImpl::CardsChanged() const {
  const auto* watch = dynamic_cast<const CardWatch*>(opts_.Storage.get());
  return watch != nullptr && watch->CardChanges() != listedAt_.load();
}

Status ServiceImpl::refreshTargets() {
  // Counted before the listing: a change during it makes the next question true.
  if (const auto* watch = dynamic_cast<const CardWatch*>(opts_.Storage.get())) listedAt_.store(watch->CardChanges());
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), kListLimit);
  auto listed = opts_.Storage->List(ctx);
  cancel();
  if (!listed) {
    card_.listed.clear();
    return fail(listed.error());
  }
  card_.listed = std::move(*listed);
  return {};
}

ScanResult ServiceImpl::scanPhotos(const Context& ctx, const std::string& root) const {
  return opts_.Scan ? opts_.Scan(ctx, root) : ScanPhotos(ctx, root);
}

Status ServiceImpl::selectTarget(const qm::Target& card) {
  if (!session_.TargetID.empty() && !firstWrite() && card.ID != session_.TargetID) {
    return failFault(FaultCode::target, std::string(kDifferentCard));
  }
  if (card.ID != session_.TargetID) session_.Photo = Photo{};
  card_.chosen = card;
  card_.checked = false;
  card_.partial = false;
  notice_.clear();
  session_.TargetID = card.ID;
  session_.State = std::string(state::review);
  nav_.view = Screen::review;

  bool ambiguous = false;
  if (firstWrite()) {
    session_.Photo = Photo{};
    card_.fresh = false;
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), opts_.ScanDeadline);
    {
      std::lock_guard lock(cancelMu_);
      scanCancel_ = cancel;
      scanStopped_ = false;
    }
    ScanResult scan = scanPhotos(ctx, card.Path);
    bool stopped = false;
    {
      std::lock_guard lock(cancelMu_);
      scanCancel_ = nullptr;
      stopped = scanStopped_;
    }
    cancel();
    // What a stopped scan found may miss the newest photo: it never decides
    // the pass. A Stop that came after the walk ended changes nothing.
    if (stopped && scan.error) return backToCards("photo.stopped");
    if (noPhotoOnCard(scan)) return backToCards("photo.empty");
    if (scan.photos.empty()) return fail(*scan.error);
    session_.Photo = scan.photos.front();
    // The limit or the deadline ended the walk: the newest photo found is
    // used, and the user is told to check its release against the camera.
    card_.partial = scan.error.has_value();
    if (!Eligible(session_.Photo)) {
      notice_ = "photo.ineligible";
      return {};
    }
    std::set<std::string> releases;
    for (const auto& p : scan.photos) {
      if (Eligible(p)) releases.insert(p.Software);
    }
    ambiguous = releases.size() >= 2;
  }
  if (needsProgressCheck()) return verifyProgress();
  if (!Eligible(session_.Photo)) return incompatible();
  QM_TRY(route());
  if (card_.partial) {
    notice_ = kPartialNotice;  // also on "current": the newest photo may not have been read
  } else if (ambiguous && nav_.view == Screen::review) {
    notice_ = "photo.ambiguous";
  }
  if (firstWrite()) session_.CheckedPhoto = identity(session_.Photo, card_.chosen.Path);
  return save();
}

Status ServiceImpl::backToCards(std::string_view notice) {
  card_.checked = false;
  card_.partial = false;
  session_.State = std::string(state::select);
  nav_.view = Screen::select;
  notice_ = notice;
  return save();
}

Status ServiceImpl::route() {
  if (firstWrite() && !session_.Recovery && !session_.Reapply) {
    if (session_.Photo.Software == kLatestRelease) {
      session_.Pass = kLastPass;
      nav_.view = Screen::current;
      return save();
    }
    auto pass = QM_TRY(StartingPass(session_.Photo.Software));
    session_.Pass = pass;
  }
  return preflight();
}

Status ServiceImpl::preflight() {
  card_.checked = false;
  if (!Eligible(session_.Photo)) return incompatible();
  auto passed = QM_TRY(engine_.Preflight(Context::Background(), card_.chosen, session_));
  // Every screen shows the card as last read: free space changes when the
  // owner makes room and checks again.
  card_.chosen = std::move(passed.Card);
  card_.checked = true;
  notice_ = card_.partial && firstWrite() ? kPartialNotice : "";
  // The photo that passed is the one a later progress check compares with,
  // also when the preflight passes only on a retry.
  if (firstWrite()) session_.CheckedPhoto = identity(session_.Photo, card_.chosen.Path);
  return save();
}

Result<qm::Photo> ServiceImpl::readPhoto(const std::string& path) const { return ReadPhotoOnCard(card_.chosen.Path, path); }

Result<qm::Photo> ReadPhotoOnCard(const std::string& card_path, const std::string& path) {
  const fs::path card = Utf8Path(card_path).lexically_normal();
  const fs::path rel = Utf8Path(path).lexically_normal().lexically_relative(card);
  if (card_path.empty() || rel.empty() || rel.is_absolute() || *rel.begin() == "..") {
    return failFault(FaultCode::photo, "photo outside selected card");
  }
  auto resolved = RealPath(path);
  if (!resolved || Utf8Path(*resolved) != Utf8Path(path).lexically_normal()) {
    return failFault(FaultCode::photo, "photo path changed or uses symlinks");
  }
  return ReadPhoto(path);
}

Status ServiceImpl::verifyProgress() {
  // No deadline and no Stop here, so only the entry limit can end the walk
  // early; the walk's order makes it keep the newest photos.
  ScanResult scan = scanPhotos(Context::Background(), card_.chosen.Path);
  if (scan.photos.empty()) {
    return scan.error ? failFault(FaultCode::photo, *scan.error) : failFault(FaultCode::photo, "no readable photo");
  }
  const Photo& newest = scan.photos.front();
  // A photo of another camera says nothing about this one's release.
  if (!FromServedCamera(newest)) return backToCards("photo.ineligible");
  const std::string id = identity(newest, card_.chosen.Path);
  if (samePhoto(session_.CheckedPhoto, id)) return backToCards("photo.nonew");
  const bool partial = scan.error.has_value();
  session_.CheckedPhoto = id;
  release_.newest = newest;
  release_.observed = newest.Software;
  release_.expected = std::string(PassRelease(session_.Completed));
  if (release_.observed == release_.expected) {
    release_.mismatch = false;
    session_.VerifiedPass = session_.Completed;
    if (session_.Completed != kLastPass) {  // the last one is the "complete" event
      session_.RecordPhoto(
          session_.Completed, release_.observed, "release-confirmed",
          "pass " + std::to_string(session_.Completed) + " confirmed: camera reports " + release_.observed);
    }
    Status st = session_.Completed == kLastPass ? finishSequence() : route();
    if (st && partial) notice_ = kPartialNotice;
    return st;
  }
  release_.mismatch = true;
  QM_TRY(preflight());
  if (partial) notice_ = kPartialNotice;
  return save();
}

Status ServiceImpl::finishSequence() {
  session_.State = std::string(state::complete);
  session_.RecordPhoto(session_.Completed, release_.observed, "complete", "camera reports " + release_.observed);
  release_.mismatch = false;
  nav_.view = Screen::complete;
  return save();
}

}  // namespace qm::wizard
