// The start-up choices shared by the updater and the preview server: where
// the journal lives, which storage serves the cards, the journal's folder,
// and the single-instance lock beside the journal.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/asset_tree.h"
#include "base/error.h"
#include "core/firmware.h"
#include "core/storage.h"
#include "platform/notice.h"
#include "platform/session_lock.h"
#include "updater/command_line.h"
#include "wizard/service.h"

namespace qm::updater {

inline constexpr std::string_view kConfigFolder = "QuellmarkFirmwareUpdater";
inline constexpr std::string_view kJournalName = "session-incremental-v3.json";
inline constexpr std::string_view kLockName = "session.lock";
// Beside the lock while an updater whose window is gone finishes its step
// (on Windows the browser window can be closed during one): a second start
// waits for that one for up to kFinishingWait instead of being refused.
inline constexpr std::string_view kFinishingName = "session.finishing";
inline constexpr std::chrono::seconds kFinishingWait{60};
// How start-up's error for a lock that another updater holds begins.
inline constexpr std::string_view kHeldElsewhere = "another updater may be running: ";

struct Launched {
  std::shared_ptr<qm::Storage> Storage;
  std::string Journal;
  std::shared_ptr<const qm::Package> Package;  // loaded for the simulated camera, else none
  // The journal's folder lies in the shared temporary folder (the simulated
  // camera's state folder), where another user may have made it first.
  bool SharedPlace = false;
};

// Real volumes unless a simulated camera is asked for (and preview is off);
// a simulated camera brings its own journal path.
Result<Launched> launchStorage(bool simulated, bool preview, const std::string& debugCamera, const std::string& journal,
                               const std::vector<std::string>& demoVersions, const AssetTree& assets);

struct Setup {
  std::shared_ptr<qm::Storage> Storage;
  std::string Journal;
  std::shared_ptr<const qm::Package> Package;  // for the wizard too, when loaded already
  std::optional<platform::SessionLock> Lock;   // none in preview and inspection
};

// The configuration folder, the storage, the journal's folder (0700; in the
// temporary folder it must be the user's own and closed to others) and the
// lock, in that order. Errors carry the texts start-up shows: "another
// updater may be running: " only for a lock that another holder has. A
// lock held by an updater that is finishing its step is waited for, and
// the wait is said on the standard error stream and by the notice that
// `waiting` shows (it goes when the wait ends).
using WaitNotice = std::function<platform::Notice()>;
Result<Setup> SetUpStorageAndJournal(const Settings& s, const AssetTree& assets, const WaitNotice& waiting = {});

// True for Prepare's error about a lock that another holder has.
bool HeldByAnotherUpdater(const Error& error);

// The wizard's options for these settings; the dialog and quit routines are
// the host's.
wizard::Options MakeOptions(const Settings& s, const Setup& p);

}  // namespace qm::updater
