/*
 * A context's State links to its parent's; cancelling stores the first error under the state's
 * mutex and wakes its waiters. err() walks from the context up through its ancestors and turns a
 * passed deadline into a deadline-exceeded cancel. A sleeping context waits only on its own
 * condition variable, in steps of at most kPoll, so an ancestor's cancellation is seen by calling
 * err() again.
 */
#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace qm {

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::optional<Error> err;  // guarded by mu

  // The first error wins; a later call returns without notifying.
  void cancel(Error e) {
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = std::move(e);
    }
    cv.notify_all();
  }
};

namespace {

// Descendants are not tracked; a context polls its ancestors instead, so a
// parent's cancellation reaches a sleeping child within this interval.
constexpr auto kPoll = std::chrono::milliseconds(5);

}  // namespace

Context Context::Background() {
  static const auto root = std::make_shared<State>();
  return Context(root);
}

std::pair<Context, std::function<void()>> Context::WithCancel(const Context& parent) {
  auto s = std::make_shared<State>();
  s->parent = parent.state_;
  // A weak pointer, so calling cancel after every copy of the Context is gone does nothing.
  std::weak_ptr<State> weak = s;
  return {Context(s), [weak] {
            if (auto st = weak.lock()) st->cancel(Error::canceled());
          }};
}

std::pair<Context, std::function<void()>> Context::WithTimeout(const Context& parent, Clock::duration d) {
  auto [ctx, cancel] = WithCancel(parent);
  ctx.state_->deadline = Clock::now() + d;
  return {ctx, cancel};
}

std::optional<Error> Context::err() const {
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    {
      std::lock_guard lock(s->mu);
      if (s->err) return s->err;
    }
    // Deadlines are checked only when err() runs, never by a timer.
    if (s->deadline && Clock::now() >= *s->deadline) {
      const_cast<State*>(s)->cancel(Error::deadlineExceeded());
      std::lock_guard lock(s->mu);
      return s->err;
    }
  }
  return std::nullopt;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  std::optional<Clock::time_point> best;
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
  }
  return best;
}

std::optional<Error> Context::sleepFor(Clock::duration d) const {
  const auto until = Clock::now() + d;
  while (true) {
    if (auto e = err()) return e;
    auto now = Clock::now();
    if (now >= until) return std::nullopt;
    // With 12 ms left, the waits are 5, 5 and 2 ms.
    auto step = std::min<Clock::duration>(until - now, kPoll);
    std::unique_lock lock(state_->mu);
    state_->cv.wait_for(lock, step, [&] { return state_->err.has_value(); });
  }
}

}  // namespace qm
