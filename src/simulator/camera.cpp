/*
 * Simulates a camera's memory card as a private folder holding a marker file, a DCIM folder and
 * sample photos, with a hidden sibling folder for the session journal. New claims or creates the
 * folder and records its identity. The public operations take the mutex and, except Restore, go
 * through valid(), which rejects a replaced folder or a changed marker, then act only through the
 * returned ConfinedRoot. A connected flag, whose transitions changes_ counts, models ejecting and
 * reinserting the card. Firmware files are checked against the package's payload names and hashes.
 */
#include "simulator/camera.h"

#include <cstdio>
#include <filesystem>

#include "base/fs.h"
#include "base/hash.h"
#include "base/path.h"
#include "core/photo.h"
#include "platform/folders.h"
#include "simulator/sample_jpeg.h"

namespace qm::simulator {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kLargestFirmwareFile = 33554432;
// The highest number the four-digit DEMO_%04d name holds; TakePhoto gives up past it.
constexpr int kLastPhotoNumber = 9999;
// The files Reset removes, each only once it matches a payload by name and hash.
constexpr std::string_view kFirmwareNames[] = {"FW_K7Q2.bin", "BT40713C.bin"};

// Passes on the lookup's own error, so callers can still tell notFound apart.
Status plainFile(const ConfinedRoot& root, std::string_view name) {
  auto st = root.Lstat(name);
  if (!st) return fail(st.error());
  if (!st->regular()) return fail(Error::plain("simulator file is not regular: " + std::string(name)));
  return {};
}

// Creation fails on a taken name, which TakePhoto reads as exists(). Sync runs only after a full
// write, close always runs, and a write or sync error wins over a close error.
Status writeExclusive(const ConfinedRoot& root, std::string_view name, std::string_view bytes) {
  auto fd = QM_TRY(root.CreateExclusive(name, 0600));
  const std::string where = root.where(name);
  Status st = WriteAll(fd.get(), bytes, where);
  if (st) st = SyncFile(fd.get(), where);
  Status closed = fd.close(where);
  if (!st) return st;
  return closed;
}

std::string_view asText(const std::vector<std::uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Reads a whole file through the root, at most `limit` bytes.
Result<std::string> readFile(const ConfinedRoot& root, std::string_view name, std::int64_t limit) {
  auto fd = QM_TRY(root.OpenRead(name));
  std::string data;
  std::uint8_t buf[65536];
  // Reading continues while the text is no longer than limit, so a larger file comes back longer
  // than limit: with limit 10, a 20-byte file read in one piece returns 20 bytes, and the callers'
  // size or content comparisons then fail.
  while (static_cast<std::int64_t>(data.size()) <= limit) {
    auto n = QM_TRY(ReadSome(fd.get(), buf, root.where(name)));
    if (n == 0) break;
    data.append(reinterpret_cast<const char*>(buf), n);
  }
  return data;
}

bool markerIntact(const ConfinedRoot& root) {
  auto st = root.Lstat(kMarkerName);
  // Any failed lookup counts as not intact; the exact size is checked first, so the read is
  // bounded by the marker's length.
  if (!st || !st->regular() || st->size != static_cast<std::int64_t>(kMarkerText.size())) return false;
  auto text = readFile(root, kMarkerName, static_cast<std::int64_t>(kMarkerText.size()));
  return text && *text == kMarkerText;
}

Error notOwned(const std::string& root) {
  return Error::plain(ErrorText("simulator directory is not owned: ").path(root));
}

}  // namespace

Result<std::unique_ptr<Camera>> Camera::New(const std::string& root_arg, const Package& pkg,
                                            const std::vector<std::string>& versions) {
  // The first requested version picks the release; with none, or an empty first one, the default
  // is used.
  const std::string release = !versions.empty() && !versions[0].empty() ? versions[0] : std::string(kDefaultRelease);
  // An ineligible release fails with a version fault before anything on disk is touched.
  if (!Eligible(Photo{"", std::string(kServedMake), std::string(kServedModel), release, "", 0})) {
    return failFault(FaultCode::version, "unsupported demo version");
  }
  // The package comes checked by LoadPackage; Stage checks it again before
  // every use.
  auto root = QM_TRY(temporaryPath(root_arg));
  const fs::path card = Utf8Path(root);
  // The state folder is a hidden sibling: for /tmp/card it is /tmp/.card-state.
  std::string state_name = ".";
  state_name += card.filename().string();
  state_name += "-state";
  const std::string state_dir = (card.parent_path() / state_name).string();
  QM_TRY(temporaryPath(state_dir));

  // An existing folder is taken over only when it is empty or ours.
  if (auto entries = ListDir(root)) {
    // A missing or empty folder can be used, a non-empty one only with an intact marker; other
    // listing errors end here.
    if (!entries->empty()) {
      auto existing = ConfinedRoot::Open(root, false);
      if (!existing || !markerIntact(*existing)) return fail(notOwned(root));
    }
  } else if (!entries.error().notFound()) {
    return fail(entries.error());
  }

  QM_TRY(MakeDirs(root, 0700));
  // The card folder has a fixed name in the shared temporary folder, like
  // the state folder: one that another user made or opened up is refused
  // before anything is written in it.
  QM_TRY(platform::CheckPrivateFolder(root, "the simulated camera's card folder"));
  // The resolved path must equal root exactly, so a root reached through a symbolic link or
  // written in another form is refused.
  if (auto resolved = RealPath(root); !resolved || *resolved != root) {
    return fail(Error::plain("simulator path changed"));
  }
  auto cr = QM_TRY(ConfinedRoot::Open(root, false));

  // Written only when absent; new or found, it must then be a regular file.
  if (auto st = cr.Lstat(kMarkerName); !st && st.error().notFound()) {
    QM_TRY(writeExclusive(cr, kMarkerName, kMarkerText));
  }
  QM_TRY(plainFile(cr, kMarkerName));

  // A missing DCIM is made; any other lookup error, or an entry that is no directory, fails with
  // the same message.
  if (auto dcim = cr.Lstat("DCIM"); !dcim) {
    if (!dcim.error().notFound()) return fail(Error::plain("simulator DCIM is not a directory"));
    QM_TRY(cr.Mkdir("DCIM", 0700));
  } else if (!dcim->directory()) {
    return fail(Error::plain("simulator DCIM is not a directory"));
  }

  // The first photo is written once; an existing one must be a regular file.
  if (auto first = cr.Lstat(kFirstPhoto); !first && first.error().notFound()) {
    auto photo = QM_TRY(sampleJPEGFor(kServedMake, kServedModel, release));
    QM_TRY(writeExclusive(cr, kFirstPhoto, asText(photo)));
  } else if (auto st = plainFile(cr, kFirstPhoto); !st) {
    return fail(st.error());
  }

  // valid() compares later lookups with this identity to notice a replaced folder.
  auto original = QM_TRY(StatPath(root));
  const std::string journal = (Utf8Path(state_dir) / "session-incremental-v3.json").string();
  return std::unique_ptr<Camera>(new Camera(root, journal, original, pkg));
}

// Does not lock: callers hold mu_ while acting through the returned root.
Result<ConfinedRoot> Camera::valid() const {
  auto st = LstatPath(root_);
  if (!st || !st->directory() || !st->sameFile(original_)) {
    return failFault(FaultCode::target, "simulator directory changed");
  }
  auto root = QM_TRY(ConfinedRoot::Open(root_, false));
  QM_TRY(plainFile(root, kMarkerName));
  if (!markerIntact(root)) return failFault(FaultCode::target, "simulator marker changed");
  return root;
}

Target Camera::target() const {
  // The ID hashes the root path, so it stays the same for one folder; Eject compares it and the
  // path.
  return Target{.ID = "simulated:" + Hash(root_),
                .Path = root_,
                .Label = "QUELLMARK DEMO",
                .Device = "simulated-camera",
                .Parent = "simulated-camera",
                .FS = "FAT32",
                .Capacity = 4000000000ULL,
                .Available = 1200000000ULL,
                .Unit = 32768,
                .External = true,
                .ReadOnly = false};
}

Result<std::vector<Target>> Camera::List(const Context& ctx) {
  std::lock_guard lock(mu_);
  if (auto err = ctx.err()) return fail(*err);
  // Validity is checked even while disconnected, so a changed folder fails instead of listing
  // nothing.
  QM_TRY(valid());
  if (!connected_) return std::vector<Target>{};
  return std::vector<Target>{target()};
}

Result<Target> Camera::Inspect(const Context& ctx, const std::string& path) {
  // Takes no lock itself: List does. A different path and a disconnected card give the same fault.
  auto list = QM_TRY(List(ctx));
  if (list.size() == 1 && path == root_) return list.front();
  return failFault(FaultCode::target, "simulated camera is disconnected");
}

Status Camera::Eject(const Context& ctx, const Target& t) {
  std::lock_guard lock(mu_);
  if (auto err = ctx.err()) return fail(*err);
  QM_TRY(valid());
  const Target own = target();
  // A second eject fails as a wrong card, since connected_ is then false.
  if (!connected_ || t.ID != own.ID || t.Path != own.Path) {
    return failFault(FaultCode::target, "wrong simulated card");
  }
  setConnected(false);
  return {};
}

Status Camera::Connect() {
  std::lock_guard lock(mu_);
  QM_TRY(valid());
  setConnected(true);
  return {};
}

void Camera::setConnected(bool connected) {
  // Counts only real transitions, under mu_ held by callers: Eject then Connect adds 2, Connect on
  // a connected card adds 0.
  if (connected_ != connected) changes_.fetch_add(1);
  connected_ = connected;
}

void Camera::Restore(const Session& s) {
  std::lock_guard lock(mu_);
  // Sessions in the camera, ejected or prepared state start with the card out, all others with it
  // in.
  setConnected(!(s.State == state::camera || s.State == state::ejected || s.State == state::prepared));
}

Status Camera::Reset() {
  std::lock_guard lock(mu_);
  auto root = QM_TRY(valid());
  // Every firmware file must be provably ours before anything is removed.
  for (std::string_view name : kFirmwareNames) {
    auto st = root.Lstat(name);
    if (!st) {
      if (st.error().notFound()) continue;
      return fail(st.error());
    }
    QM_TRY(plainFile(root, name));
    auto again = root.Lstat(name);
    // A file over the limit is a conflict before it is read.
    if (!again || again->size > kLargestFirmwareFile) return failFault(FaultCode::conflict, std::string(name));
    auto content = QM_TRY(readFile(root, name, kLargestFirmwareFile));
    const std::string d = Hash(content);
    bool ours = false;
    for (const auto& p : pkg_.Payloads) ours = ours || (p.Name == name && p.SHA256 == d);
    if (!ours) return failFault(FaultCode::conflict, std::string(name));
  }
  for (std::string_view name : kFirmwareNames) {
    if (auto st = root.Remove(name); !st && !st.error().notFound()) return st;
  }
  setConnected(true);
  return {};
}

Status Camera::SimulateInstall(int pass) {
  std::lock_guard lock(mu_);
  auto root = QM_TRY(valid());
  // Installing stands for a restart after ejecting, so a connected card is a state fault.
  if (connected_) return failFault(FaultCode::state, "simulated card must be ejected before restart");
  auto payloads = QM_TRY(pkg_.Stage(pass));
  for (const auto& p : payloads) {
    if (auto st = plainFile(root, p.Name); !st) {
      // Nothing to install: the card lost the file (the pass is prepared again).
      return st.error().notFound() ? failFault(FaultCode::verify, p.Name) : st;
    }
    // A file larger than the payload comes back longer than p.Size and fails the size check.
    auto content = QM_TRY(readFile(root, p.Name, p.Size));
    if (static_cast<std::int64_t>(content.size()) != p.Size || Hash(content) != p.SHA256) {
      return failFault(FaultCode::verify, p.Name);
    }
  }
  return {};
}

Status Camera::addPhoto(std::string_view make, std::string_view model, std::string_view release,
                        const std::string& name) {
  std::lock_guard lock(mu_);
  auto root = QM_TRY(valid());
  // Empty names and names with a directory part, such as "a/b", are refused.
  if (name.empty() || Utf8Path(name).filename().string() != name || name.find('/') != std::string::npos) {
    return fail(Error::plain("photo name must be a base name"));
  }
  auto photo = QM_TRY(sampleJPEGFor(make, model, release));
  return writeExclusive(root, "DCIM/" + name, asText(photo));
}

Result<std::string> Camera::TakePhoto(const std::string& release) {
  // The JPEG is made before locking, so its generation holds up no other operation.
  auto photo = QM_TRY(sampleJPEGFor(kServedMake, kServedModel, release));
  std::lock_guard lock(mu_);
  auto root = QM_TRY(valid());
  // Like a real camera, never under a name already used: photos outlive the
  // journal, and one taken again after a redo must count as new.
  for (int n = 1; n <= kLastPhotoNumber; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "DEMO_%04d.JPG", n);
    // Tried from DEMO_0001 up; a taken name moves on, other failures stop: with 0001 and 0002
    // present, DEMO_0003 is returned.
    auto written = writeExclusive(root, std::string("DCIM/") + name, asText(photo));
    if (written) return std::string(name);
    if (!written.error().exists()) return fail(written.error());
  }
  return fail(Error::plain("no free photo name"));
}

Status Camera::AddPhoto(const std::string& release, const std::string& name) {
  return addPhoto(kServedMake, kServedModel, release, name);
}

// A photo of a make and model other than the served ones.
Status Camera::AddForeignPhoto(const std::string& name) { return addPhoto("Canon", "PowerShot", "1.0", name); }

}  // namespace qm::simulator
