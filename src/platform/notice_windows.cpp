#include "base/win32.h"
// The system's header names MessageBoxA or MessageBoxW "MessageBox".
#undef MessageBox

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/notice.h"

namespace qm::platform {

// The box runs its own modal loop on a thread of its own; the owner of the
// notice presses its OK when the wait is over.
struct Notice::Shown {
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> done{false};
  std::thread thread;
};

namespace {

BOOL CALLBACK pressOk(HWND window, LPARAM) {
  ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return TRUE;
}

}  // namespace

Notice Notice::Show(std::string_view text, std::string_view caption) {
  Notice notice;
  notice.shown_ = std::make_unique<Shown>();
  Shown* shown = notice.shown_.get();
  shown->thread = std::thread([shown, body = win::WidenLossy(text), title = win::WidenLossy(caption)] {
    shown->thread_id = ::GetCurrentThreadId();
    ::MessageBoxW(nullptr, body.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    shown->done = true;
  });
  return notice;
}

Notice::Notice() = default;
Notice::Notice(Notice&&) noexcept = default;
Notice& Notice::operator=(Notice&&) noexcept = default;

Notice::~Notice() {
  if (!shown_) return;
  // The box may not be up yet when the wait ends: press OK until its
  // thread has seen it close.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!shown_->done && std::chrono::steady_clock::now() < until) {
    if (const DWORD id = shown_->thread_id; id != 0) ::EnumThreadWindows(id, pressOk, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (shown_->done) {
    shown_->thread.join();
    return;
  }
  // A box that would not close stays with the process; its thread still
  // writes to what it shares, which is therefore left alive.
  shown_->thread.detach();
  static_cast<void>(shown_.release());
}

}  // namespace qm::platform
