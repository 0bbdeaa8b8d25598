// Cancellation contexts with deadlines. A Context is a cheap, copyable,
// thread-safe handle; a derived context is done when its parent is done,
// when it is cancelled, or when its deadline passes. Errors read
// "context canceled" and "context deadline exceeded".
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace qm {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  static Context Background();
  // A child context and the function that cancels it (safe to call twice,
  // from any thread).
  static std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
  static std::pair<Context, std::function<void()>> WithTimeout(const Context& parent, Clock::duration d);

  // The error once done, else nothing.
  std::optional<Error> err() const;
  bool done() const { return err().has_value(); }
  // The earliest deadline along the chain, if any.
  std::optional<Clock::time_point> deadline() const;
  // Sleeps up to `d`, waking early when done. Returns err() afterwards.
  std::optional<Error> sleepFor(Clock::duration d) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace qm
