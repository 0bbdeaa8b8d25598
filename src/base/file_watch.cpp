/*
 * Holds the one process-wide watcher; the release store pairs with the acquire load, so a reader
 * sees a fully built watcher.
 */
#include "base/file_watch.h"

#include <atomic>

namespace qm {
namespace {

std::atomic<FileWatcher*> g_watcher{nullptr};

}  // namespace

void WatchFileChanges(FileWatcher* watcher) { g_watcher.store(watcher, std::memory_order_release); }

FileWatcher* FileChangeWatcher() { return g_watcher.load(std::memory_order_acquire); }

}  // namespace qm
