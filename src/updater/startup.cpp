/*
 * Prepares everything start-up needs: it picks the storage (real removable volumes or a simulated
 * camera that carries its own journal), makes the journal's folder, and takes the session lock
 * beside that folder. SetUpStorageAndJournal runs these steps in that order. MakeOptions then
 * turns the resulting Setup into wizard options. When another updater that is finishing its step
 * holds the lock, start-up waits for it instead of failing. HeldByAnotherUpdater recognises the
 * lock error by the prefix that SetUpStorageAndJournal wraps it with.
 */
#include "updater/startup.h"

#include <cstdio>
#include <thread>

#include "base/fs.h"
#include "base/path.h"
#include "core/firmware.h"
#include "core/session.h"
#include "platform/folders.h"
#include "platform/removable_storage.h"
#include "simulator/camera.h"

namespace qm::updater {

Result<Launched> launchStorage(bool simulated, bool preview, const std::string& debugCamera, const std::string& journal,
                               const std::vector<std::string>& demoVersions, const AssetTree& assets) {
  // Preview wins over every demo choice. A non-empty debugCamera asks for a simulated camera at
  // that root even when simulated is false. The journal argument is used only on this real-storage
  // path.
  if (preview || (!simulated && debugCamera.empty())) {
    return Launched{std::make_shared<platform::RemovableStorage>(), journal, nullptr};
  }
  auto loaded = LoadPackage(assets);
  if (!loaded) return fail(loaded.error());
  auto pkg = std::make_shared<const Package>(std::move(*loaded));
  std::string root = debugCamera;
  if (root.empty()) {
    root = simulator::DefaultRoot();
    // Every starting release gets a camera of its own.
    if (!demoVersions.empty() && !demoVersions[0].empty()) root += "-" + demoVersions[0];
  }
  auto camera = simulator::Camera::New(root, *pkg, demoVersions);
  if (!camera) return fail(camera.error());
  std::string camera_journal = (*camera)->Journal();
  // SharedPlace is set only here, so only the simulated camera's folder is checked for privacy
  // later.
  return Launched{std::shared_ptr<Storage>(std::move(*camera)), std::move(camera_journal), std::move(pkg), true};
}

namespace {

// The lock, once the updater that is finishing its step (its marker lies
// beside the lock) has ended; at once when no such updater holds it.
Result<platform::SessionLock> takeLock(const std::string& dir, const WaitNotice& waiting) {
  const std::string path = JoinPath(dir, std::string(kLockName));
  auto lock = platform::Lock(path);
  // The lock is returned at once on success and on any error other than a lock held elsewhere.
  if (lock || !platform::HeldElsewhere(lock.error())) return lock;
  // Without a finishing marker the holder is treated as a running updater, and the held error is
  // returned without waiting.
  if (!LstatPath(JoinPath(dir, std::string(kFinishingName)))) return lock;
  std::fprintf(stderr, "another updater is finishing its step; waiting for it to end (at most %d s)\n",
               static_cast<int>(kFinishingWait.count()));
  std::fflush(stderr);
  // told stays alive until this function returns, so the notice lasts exactly as long as the wait;
  // without a callback a default Notice is used.
  const platform::Notice told = waiting ? waiting() : platform::Notice();
  const auto until = std::chrono::steady_clock::now() + kFinishingWait;
  // Retries every 250 ms until kFinishingWait runs out (about 240 tries at 60 s); after that the
  // last held error is returned.
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    lock = platform::Lock(path);
    if (lock || !platform::HeldElsewhere(lock.error())) return lock;
  }
  return lock;
}

}  // namespace

Result<Setup> SetUpStorageAndJournal(const Settings& s, const AssetTree& assets, const WaitNotice& waiting) {
  auto config = platform::UserConfigDir();
  if (!config) return fail(config.error());
  const std::string folder = JoinPath(*config, std::string(kConfigFolder));
  const std::string journal = JoinPath(folder, std::string(kJournalName));

  // The single demo version becomes the one-element list that launchStorage reads its first entry
  // from.
  auto launched = launchStorage(s.simulated, s.preview, s.debug_camera, journal, {s.demo_version}, assets);
  if (!launched) return fail(launched.error());
  Setup p{std::move(launched->Storage), std::move(launched->Journal), std::move(launched->Package), std::nullopt};

  const std::string journal_dir = DirName(p.Journal);
  if (auto st = MakeDirs(journal_dir, 0700); !st) return fail(st.error());
  // The privacy check runs after MakeDirs because the folder may already exist, made by another
  // user in the shared temporary folder.
  if (launched->SharedPlace) {
    if (auto st = platform::CheckPrivateFolder(journal_dir, "the simulated camera's state folder"); !st) {
      return fail(st.error());
    }
  }
  // Preview and inspection take no lock, so Setup.Lock stays empty for them and the marker and
  // temporary files are left untouched.
  if (!s.preview && !s.inspect) {
    auto lock = takeLock(journal_dir, waiting);
    if (!lock) {
      if (platform::HeldElsewhere(lock.error())) {
        // The kHeldElsewhere prefix is what HeldByAnotherUpdater looks for; other lock errors get
        // a different prefix so that they are not mistaken for it.
        return fail(Error::wrap(std::string(kHeldElsewhere), lock.error()));
      }
      return fail(Error::wrap("cannot take the session lock: ", lock.error()));
    }
    p.Lock.emplace(std::move(*lock));
    // The marker is removed only once the lock is held, so a marker belonging to a live holder is
    // never removed.
    ignore(RemovePath(JoinPath(journal_dir, std::string(kFinishingName))),
           "a marker left by an updater that could not remove it means nothing once the lock is free");
    // Saves killed midway may have left their temporary files; with the
    // lock held no other save can be running.
    ignore(RemoveStaleJournalTemps(journal_dir), "a leftover that cannot be removed does no harm");
  }
  return p;
}

bool HeldByAnotherUpdater(const Error& error) {
  // Both conditions are required: the "cannot take the session lock: " wrap fails the prefix test,
  // and an unwrapped error that starts with the same words fails the kind test.
  return error.kind() == Error::Kind::wrapped && error.text().starts_with(kHeldElsewhere);
}

wizard::Options MakeOptions(const Settings& s, const Setup& p) {
  wizard::Options o;
  o.Storage = p.Storage;
  o.Journal = p.Journal;
  o.Package = p.Package;  // loaded once, shared with the simulated camera
  o.Readonly = s.preview;
  // Showcase mode is turned on by the screenshot folder alone.
  o.Showcase = !s.screenshot_dir.empty();
  o.Inspect = s.inspect;
  o.Locale = s.locale;
  return o;
}

}  // namespace qm::updater
