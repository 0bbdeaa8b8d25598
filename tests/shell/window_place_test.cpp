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
      {"a full HD screen at 100%", {0, 0, 1920, 1040}, 96, {550, 220, 820, 600}},
      {"a task bar on the left", {62, 0, 1858, 1080}, 96, {581, 240, 820, 600}},
      {"125%, an odd margin rounds towards the left", {0, 0, 2560, 1400}, 120, {767, 325, 1025, 750}},
      {"150%", {0, 0, 2880, 1620}, 144, {825, 360, 1230, 900}},
      {"200%", {0, 0, 3840, 2100}, 192, {1100, 450, 1640, 1200}},
      {"a second screen left of the main one", {-2560, 0, 2560, 1400}, 144, {-1895, 250, 1230, 900}},
      {"a second screen above the main one", {0, -1080, 1920, 1040}, 96, {550, -860, 820, 600}},
      {"a work area smaller than the window", {0, 0, 800, 560}, 96, {0, 0, 800, 560}},
      {"smaller only in height once scaled", {0, 0, 1366, 728}, 120, {170, 0, 1025, 728}},
      {"a small screen left of the main one", {-1024, -100, 1024, 728}, 144, {-1024, -100, 1024, 728}},
      {"an odd margin rounds towards the top left", {0, 0, 821, 601}, 96, {0, 0, 820, 600}},
      {"an unknown DPI counts as 96", {0, 0, 1920, 1040}, 0, {550, 220, 820, 600}},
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
      {"the main screen at 100%", {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}, {550, 220, 820, 600}},
      {"the main screen at 150%", {{0, 0, 2880, 1800}, {0, 0, 2880, 1740}, 144}, {550, 280, 820, 600}},
      {"a second screen left of the main one at 100%",
       {{-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}, 96},
       {-1370, 220, 820, 600}},
      {"a second screen left of the main one at 150%",
       {{-2560, 0, 2560, 1440}, {-2560, 0, 2560, 1400}, 144},
       {-2117, 167, 820, 600}},
      {"a small screen at 125%", {{0, 0, 1280, 720}, {0, 0, 1280, 680}, 120}, {102, 0, 820, 544}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BrowserWindowPlace(c.screen), c.place);
  }
}

}  // namespace
}  // namespace qm::shell
