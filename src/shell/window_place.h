// Where the updater's window opens on Windows: centred in the work area of
// the screen that holds the mouse, 820x600 at 96 dots per inch scaled to that
// screen's DPI, and never larger than the work area, so that a small screen
// still shows the whole window. Plain arithmetic, tested on every system;
// the screen's facts come from the system (browser_windows.cpp).
#pragma once

#include <optional>

namespace qm::shell {

inline constexpr int kWindowWidth = 820, kWindowHeight = 600;
inline constexpr unsigned kBaseDpi = 96;

// A rectangle on the desktop; a screen left of or above the main one has
// negative coordinates.
struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The window in the screen's pixels. A DPI of 0 (unknown) counts as 96.
ScreenRect CentredWindow(const ScreenRect& work_area, unsigned dpi);

// The browser takes a window's place in its own pixels, 96 to the inch, and
// keeps a screen's top left corner where the system has it: `window`, in the
// pixels of `screen` (of `dpi`), in the browser's pixels. Exact on the main
// screen (its corner is 0,0) and on every screen at 96 DPI; elsewhere the
// browser may lay its screens out otherwise and move the window onto one.
ScreenRect ToBrowserPixels(const ScreenRect& window, const ScreenRect& screen, unsigned dpi);

// What the system knows of the screen that holds the mouse (all in its
// pixels); none when there is no screen to ask (no display).
struct MouseScreen {
  ScreenRect screen;     // the whole screen
  ScreenRect work_area;  // without the task bar and docked bars
  unsigned dpi = kBaseDpi;
};

// The browser window's place on that screen, in the browser's pixels.
ScreenRect BrowserWindowPlace(const MouseScreen& screen);

// The system's answer (Windows only, window_place_windows.cpp).
std::optional<MouseScreen> ScreenUnderMouse();

}  // namespace qm::shell
