/*
 * Records, under one mutex, the page's signals and the end of the browser process; WindowGone
 * weighs them.
 */
#include "shell/page_life.h"

namespace qm::shell {

PageLife::PageLife(Clock::time_point start, bool watching_process)
    : start_(start), watchingProcess_(watching_process) {}

void PageLife::Seen(Clock::time_point at) {
  std::lock_guard lock(mu_);
  lastSeen_ = at;
  going_.reset();
}

void PageLife::Going(Clock::time_point at) {
  std::lock_guard lock(mu_);
  going_ = at;
}

void PageLife::ProcessEnded(Clock::time_point at) {
  std::lock_guard lock(mu_);
  // Only the first end counts.
  if (processEnded_) return;
  processEnded_ = true;
  processEndedAt_ = at;
  processEndedAfterSeen_ = lastSeen_.has_value();
}

bool PageLife::WindowGone(Clock::time_point now) const {
  std::lock_guard lock(mu_);
  if (going_ && now - *going_ >= kReturnGrace) return true;
  if (watchingProcess_ && !processEnded_) return false;
  if (processEndedAfterSeen_) return true;
  // Only the page's own signals are left.
  if (!lastSeen_) {
    // Never seen: the window is gone if first contact is too late, or if the process ended
    // kHandOverLimit ago.
    return now - start_ >= kFirstContactLimit || (processEnded_ && now - processEndedAt_ >= kHandOverLimit);
  }
  return now - *lastSeen_ >= kSilenceLimit;
}

}  // namespace qm::shell
