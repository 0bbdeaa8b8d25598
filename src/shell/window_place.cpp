/*
 * Places the browser window: its fixed outer size is scaled from 96 DPI to the screen's DPI,
 * capped to the work area and centred there, then turned back into 96-DPI browser pixels measured
 * from the screen's corner. The save dialog's owner falls back from the browser window to the work
 * area.
 */
#include "shell/window_place.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qm::shell {
namespace {

unsigned knownDpi(unsigned dpi) { return dpi == 0 ? kBaseDpi : dpi; }

// `length` pixels at 96 DPI in pixels at `dpi`, to the nearest, no more than
// `limit` (itself no less than 0).
int scaledUpTo(int length, unsigned dpi, int limit) {
  // Adding half of 96 before dividing rounds to nearest: 836 px at 144 DPI gives (120384 + 48) /
  // 96 = 1254.
  const std::int64_t scaled = (std::int64_t{length} * dpi + kBaseDpi / 2) / kBaseDpi;
  return static_cast<int>(std::min<std::int64_t>(scaled, std::max(limit, 0)));
}

int toBrowser(int length, unsigned dpi) {
  return static_cast<int>(std::llround(static_cast<double>(length) * kBaseDpi / knownDpi(dpi)));
}

}  // namespace

ScreenRect CentredWindow(const ScreenRect& work_area, unsigned dpi) {
  dpi = knownDpi(dpi);
  const int room_x = std::max(work_area.width, 0), room_y = std::max(work_area.height, 0);
  const int width = scaledUpTo(kWindowWidth, dpi, room_x);
  const int height = scaledUpTo(kWindowHeight, dpi, room_y);
  // On a 1920x1040 work area at 0,0 and 96 DPI this gives 836x640 at (542, 200).
  return {work_area.left + (room_x - width) / 2, work_area.top + (room_y - height) / 2, width, height};
}

ScreenRect ToBrowserPixels(const ScreenRect& window, const ScreenRect& screen, unsigned dpi) {
  return {screen.left + toBrowser(window.left - screen.left, dpi), screen.top + toBrowser(window.top - screen.top, dpi),
          toBrowser(window.width, dpi), toBrowser(window.height, dpi)};
}

ScreenRect DialogOwnerPlace(const std::optional<ScreenRect>& browser_window, const std::optional<MouseScreen>& screen) {
  if (browser_window && browser_window->width > 0 && browser_window->height > 0) return *browser_window;
  if (screen) return screen->work_area;
  return {};
}

ScreenRect BrowserWindowPlace(const MouseScreen& screen) {
  return ToBrowserPixels(CentredWindow(screen.work_area, screen.dpi), screen.screen, screen.dpi);
}

}  // namespace qm::shell
