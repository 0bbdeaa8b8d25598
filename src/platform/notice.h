// A box that tells the user of a wait, shown beside the work until the
// object ends, when the box goes with it. Only where start-up can wait
// before any window of the updater's is up (Windows); elsewhere nothing is
// shown, and the caller says the wait on standard error as everywhere.
#pragma once

#include <memory>
#include <string_view>

namespace qm::platform {

class Notice {
 public:
  Notice();  // shows nothing
  static Notice Show(std::string_view text, std::string_view caption);
  Notice(Notice&&) noexcept;
  Notice& operator=(Notice&&) noexcept;
  ~Notice();

 private:
  struct Shown;
  std::unique_ptr<Shown> shown_;
};

}  // namespace qm::platform
