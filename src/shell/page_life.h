// Whether the page's window is still there, for the updater whose window is
// a browser it does not own. The browser process that the updater started
// tells it best: its end, once the page has been seen, is the window's end.
// Where that process ended before the page was ever seen (it handed the
// window to a browser already running) or no process could be watched (the
// default browser), the page's own signals decide:
//   - it said it is going (POST /window/gone) and did not come back within
//     kReturnGrace (a reload says so too, and comes back);
//   - it has been silent for kSilenceLimit: its heartbeat comes every 20 s,
//     but a hidden or minimised page's timers run about once a minute, and
//     a minimised window must not end the updater;
//   - it never came at all within kFirstContactLimit of the start, or
//     within kHandOverLimit of the end of a process that never showed it:
//     a browser already running shows a page handed to it at once, so a
//     page that has not come by then was closed before it loaded.
// A page that said it is going and stays away ends the updater in either
// case: a browser may keep running without any window.
//
// Times come from the caller (a clock seam for the tests); the object is
// safe to use from the host's workers and its watcher at once.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace qm::shell {

class PageLife {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kReturnGrace{5};
  static constexpr std::chrono::seconds kSilenceLimit{180};
  static constexpr std::chrono::seconds kFirstContactLimit{120};
  static constexpr std::chrono::seconds kHandOverLimit{20};

  // `watching_process`: the updater started a browser process of its own.
  PageLife(Clock::time_point start, bool watching_process);

  // An authorised request of the page: a bridge call or its heartbeat.
  void Seen(Clock::time_point at);
  // The page said it is going.
  void Going(Clock::time_point at);
  // The browser process that the updater started has ended.
  void ProcessEnded(Clock::time_point at);

  bool WindowGone(Clock::time_point now) const;

 private:
  mutable std::mutex mu_;
  const Clock::time_point start_;
  bool watchingProcess_;
  bool processEnded_ = false;
  bool processEndedAfterSeen_ = false;
  Clock::time_point processEndedAt_{};
  std::optional<Clock::time_point> lastSeen_;
  std::optional<Clock::time_point> going_;  // cleared when the page comes back
};

}  // namespace qm::shell
