// The one-time code that the page's start address carries instead of the
// run's secret. The page trades it on its first call for the secret, which
// it then keeps in memory only; the address, left behind in the browser's
// history, profile or command line, opens nothing once the page has
// started, nor a minute after it was made.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qm::shell {

class PageCode {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough for a browser to start cold on a slow machine.
  static constexpr std::chrono::seconds kLifetime{60};

  // A fresh code (32 random bytes as hex), made at `now`.
  static Result<PageCode> New(Clock::time_point now);

  // The code, for the start address alone.
  const std::string& text() const { return text_; }

  // True once: for this code, offered at most kLifetime after it was made.
  // A wrong code uses nothing up. Not thread-safe: the host guards it.
  bool redeem(std::string_view offered, Clock::time_point now);

 private:
  PageCode(std::string text, Clock::time_point made) : text_(std::move(text)), made_(made) {}

  std::string text_;
  Clock::time_point made_;
  bool used_ = false;
};

}  // namespace qm::shell
