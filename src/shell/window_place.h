// Where the updater's window opens on Windows: centred in the work area of
// the screen that holds the mouse, large enough at 96 dots per inch, scaled
// to that screen's DPI, for the page to get its opening area of 820x600
// inside the browser's frame, and never larger than the work area, so that
// a small screen still shows the whole window. Where the work area holds
// less than the page's least area (760x560) and the frame, the page's
// content scrolls. Plain arithmetic, tested on every system; the screen's
// facts come from the system (browser_windows.cpp).
#pragma once

#include <optional>

namespace qm::shell {

// The page's area as the window opens, and the least area whose layout
// shows every screen without scrolling.
inline constexpr int kPageWidth = 820, kPageHeight = 600;
inline constexpr int kPageLeastWidth = 760, kPageLeastHeight = 560;
// What an application window of Edge or Chrome adds around its page at
// 96 DPI, scaled with it: a title bar of about 32 px and borders of up to
// 8 px. The browser's window size is the outer one, frame included.
inline constexpr int kFrameWidth = 16, kFrameHeight = 40;
inline constexpr int kWindowWidth = kPageWidth + kFrameWidth, kWindowHeight = kPageHeight + kFrameHeight;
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

// Where the save dialog's hidden owner lies, in the screen's pixels (the
// dialog opens centred on its owner): over the browser's window when it is
// known, else over the work area of the screen that holds the mouse, else
// nowhere in particular (0x0 at 0,0: the system's choice).
ScreenRect DialogOwnerPlace(const std::optional<ScreenRect>& browser_window, const std::optional<MouseScreen>& screen);

}  // namespace qm::shell
