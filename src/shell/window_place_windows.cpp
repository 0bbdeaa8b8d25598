// The screen that holds the mouse, in its own pixels: the cursor, its
// monitor's rectangles and the monitor's DPI, asked on a thread that is
// aware of every monitor's DPI for the time of the question, so that
// Windows answers in the screen's pixels rather than scaled ones.
#include "base/win32.h"

#include <shellscalingapi.h>

#include "base/scope_exit.h"
#include "shell/window_place.h"

namespace qm::shell {
namespace {

ScreenRect fromRect(const RECT& r) {
  return {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
          static_cast<int>(r.bottom - r.top)};
}

// Windows 10 (1607) and later; older systems answer in scaled pixels.
using SetThreadAwareness = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

SetThreadAwareness threadAwarenessSetter() {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<SetThreadAwareness>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
}

}  // namespace

std::optional<MouseScreen> ScreenUnderMouse() {
  const SetThreadAwareness set_awareness = threadAwarenessSetter();
  const DPI_AWARENESS_CONTEXT before =
      set_awareness != nullptr ? set_awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) : nullptr;
  ScopeExit restore([&] {
    if (before != nullptr) set_awareness(before);
  });
  POINT cursor{};
  if (!::GetCursorPos(&cursor)) return std::nullopt;
  HMONITOR monitor = ::MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) return std::nullopt;
  MouseScreen screen{fromRect(info.rcMonitor), fromRect(info.rcWork), kBaseDpi};
  UINT dpi_x = 0, dpi_y = 0;
  if (SUCCEEDED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0) {
    screen.dpi = dpi_x;
  } else if (HDC dc = ::GetDC(nullptr); dc != nullptr) {
    // The system's DPI, where the monitor's own is not known.
    ScopeExit release([dc] { ::ReleaseDC(nullptr, dc); });
    if (const int caps = ::GetDeviceCaps(dc, LOGPIXELSX); caps > 0) screen.dpi = static_cast<unsigned>(caps);
  }
  if (screen.work_area.width <= 0 || screen.work_area.height <= 0) return std::nullopt;
  return screen;
}

}  // namespace qm::shell
