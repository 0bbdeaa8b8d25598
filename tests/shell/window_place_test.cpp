#include "shell/window_place.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qm::shell {

void PrintTo(const ScreenRect& r, std::ostream* out) {
  *out << r.width << "x" << r.height << " at " << r.left << "," << r.top;
}

namespace {

TEST(WindowPlaceTest, CentredInTheWorkAreaAtTheScreensDpiAndNeverLarger) {
  struct Case {
    const char* name;
    ScreenRect work_area;
    unsigned dpi;
    ScreenRect window;
  };
  const Case cases[] = {
      {"a full HD screen at 100%", {0, 0, 1920, 1040}, 96, {542, 200, 836, 640}},
      {"a task bar on the left", {62, 0, 1858, 1080}, 96, {573, 220, 836, 640}},
      {"125%, an odd margin rounds towards the left", {0, 0, 2560, 1400}, 120, {757, 300, 1045, 800}},
      {"150%", {0, 0, 2880, 1620}, 144, {813, 330, 1254, 960}},
      {"200%", {0, 0, 3840, 2100}, 192, {1084, 410, 1672, 1280}},
      {"a second screen left of the main one", {-2560, 0, 2560, 1400}, 144, {-1907, 220, 1254, 960}},
      {"a second screen above the main one", {0, -1080, 1920, 1040}, 96, {542, -880, 836, 640}},
      {"a work area smaller than the window", {0, 0, 800, 560}, 96, {0, 0, 800, 560}},
      {"smaller only in height once scaled", {0, 0, 1366, 728}, 120, {160, 0, 1045, 728}},
      {"a small screen left of the main one", {-1024, -100, 1024, 728}, 144, {-1024, -100, 1024, 728}},
      {"an odd margin rounds towards the top left", {0, 0, 837, 641}, 96, {0, 0, 836, 640}},
      {"an unknown DPI counts as 96", {0, 0, 1920, 1040}, 0, {542, 200, 836, 640}},
      {"no work area at all", {10, 20, 0, -5}, 96, {10, 20, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CentredWindow(c.work_area, c.dpi), c.window);
  }
}

TEST(WindowPlaceTest, TheBrowserGetsThePlaceInItsOwnPixels) {
  struct Case {
    const char* name;
    MouseScreen screen;
    ScreenRect place;
  };
  const Case cases[] = {
      {"the main screen at 100%", {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}, {542, 200, 836, 640}},
      {"the main screen at 150%", {{0, 0, 2880, 1800}, {0, 0, 2880, 1740}, 144}, {542, 260, 836, 640}},
      {"a second screen left of the main one at 100%",
       {{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}, 96},
       {-1378, 200, 836, 640}},
      {"a second screen left of the main one at 150%",
       {{-2560, 0, 2560, 1440}, {-2560, 0, 2560, 1400}, 144},
       {-2125, 147, 836, 640}},
      {"a small screen at 125%", {{0, 0, 1280, 720}, {0, 0, 1280, 680}, 120}, {94, 0, 836, 544}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BrowserWindowPlace(c.screen), c.place);
  }
}

// The save dialog opens centred on its owner: over the browser's window
// where it is known, else over the screen that holds the mouse; never at
// the top left of the main screen when either is known.
TEST(WindowPlaceTest, TheSaveDialogsOwnerLiesOverTheBrowsersWindow) {
  const MouseScreen second{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1392}, 144};
  struct Case {
    const char* name;
    std::optional<ScreenRect> browser;
    std::optional<MouseScreen> screen;
    ScreenRect owner;
  };
  const Case cases[] = {
      {"the browser's window", ScreenRect{2573, 216, 1254, 960}, second, {2573, 216, 1254, 960}},
      {"a window left of the main screen", ScreenRect{-1378, 200, 836, 640}, std::nullopt, {-1378, 200, 836, 640}},
      {"no window shown: the screen of the mouse", std::nullopt, second, {1920, 0, 2560, 1392}},
      {"a window of no size: the screen of the mouse", ScreenRect{0, 0, 0, 0}, second, {1920, 0, 2560, 1392}},
      {"neither: the system's choice", std::nullopt, std::nullopt, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DialogOwnerPlace(c.browser, c.screen), c.owner);
  }
}

// The page's area is the window's less the browser's frame: it opens at
// 820x600 wherever the work area holds that, gets at least 760x560 wherever
// the work area holds that, and elsewhere the window takes the whole work
// area on its short side (the page scrolls its content there). Common
// screens and scalings, each with a task bar of 48 px at 100% below.
TEST(WindowPlaceTest, ThePageGetsItsAreaWhereverTheWorkAreaHoldsIt) {
  struct Case {
    const char* name;
    int width, height;  // the screen
    unsigned dpi;
    enum { opening, least, scrolls } page;
  };
  const Case cases[] = {
      {"1366x768 at 100%", 1366, 768, 96, Case::opening},    {"1920x1080 at 100%", 1920, 1080, 96, Case::opening},
      {"1920x1080 at 125%", 1920, 1080, 120, Case::opening}, {"1920x1080 at 150%", 1920, 1080, 144, Case::opening},
      {"2560x1440 at 150%", 2560, 1440, 144, Case::opening}, {"2560x1600 at 200%", 2560, 1600, 192, Case::opening},
      {"3840x2160 at 150%", 3840, 2160, 144, Case::opening}, {"1920x1200 at 175%", 1920, 1200, 168, Case::least},
      {"1280x800 at 125%", 1280, 800, 120, Case::scrolls},   {"1600x900 at 150%", 1600, 900, 144, Case::scrolls},
      {"1280x800 at 150%", 1280, 800, 144, Case::scrolls},   {"1366x768 at 125%", 1366, 768, 120, Case::scrolls},
      {"1920x1080 at 175%", 1920, 1080, 168, Case::scrolls}, {"1024x768 at 150%", 1024, 768, 144, Case::scrolls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int bar = static_cast<int>(48 * c.dpi / kBaseDpi);
    const MouseScreen screen{{0, 0, c.width, c.height}, {0, 0, c.width, c.height - bar}, c.dpi};
    const ScreenRect place = BrowserWindowPlace(screen);
    const int page_width = place.width - kFrameWidth, page_height = place.height - kFrameHeight;
    // The work area in the browser's pixels, to the pixel.
    const int room_width = c.width * static_cast<int>(kBaseDpi) / static_cast<int>(c.dpi);
    const int room_height = (c.height - bar) * static_cast<int>(kBaseDpi) / static_cast<int>(c.dpi);
    EXPECT_LE(place.width, room_width + 1);
    EXPECT_LE(place.height, room_height + 1);
    switch (c.page) {
      case Case::opening:
        EXPECT_EQ(page_width, kPageWidth);
        EXPECT_EQ(page_height, kPageHeight);
        break;
      case Case::least:
        EXPECT_GE(page_width, kPageLeastWidth);
        EXPECT_GE(page_height, kPageLeastHeight);
        EXPECT_LT(page_height, kPageHeight);
        break;
      case Case::scrolls:
        EXPECT_LT(page_height, kPageLeastHeight);
        EXPECT_GE(place.height, room_height - 1) << "the window leaves room it could have used";
        break;
    }
  }
}

}  // namespace
}  // namespace qm::shell
