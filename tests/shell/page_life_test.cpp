/*
 * Replays timelines of page and browser-process events against PageLife and asks, at set times,
 * whether the window counts as gone. Each case builds one PageLife at a zero time point and says
 * whether a browser process is watched. Before each check, every step no later than the check's
 * time is fed in order through Seen, Going or ProcessEnded, and WindowGone is then asked at that
 * time. Each step is fed only once, so a case must list its checks in rising time.
 */
#include "shell/page_life.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qm::shell {
namespace {

using namespace std::chrono_literals;

// The three things that can happen: the page is heard from, the page says it is leaving, and the
// watched browser process ends.
enum class Event { seen, going, processEnded };

struct Step {
  std::chrono::milliseconds at;
  Event event;
};

struct Check {
  std::chrono::milliseconds at;
  bool gone;
};

struct Case {
  const char* name;
  bool watchingProcess;
  std::vector<Step> steps;
  std::vector<Check> checks;  // each after the steps up to its time
};

TEST(PageLifeTest, TheWindowIsGoneWhenItsProcessOrThePageSaysSo) {
  // Worked numbers from the cases: a page last seen at 243 s keeps the window until 423 s, 180 s
  // later; a Going at 40 s makes it gone at 45 s unless a Seen comes first; a process ending at
  // 500 ms with no page ever seen makes it gone at 20.5 s.
  const Case cases[] = {
      {"the browser's process ends after the page was seen",
       true,
       {{1s, Event::seen}, {30s, Event::processEnded}},
       {{29s, false}, {30s, true}}},
      {"while the process runs, a silent page is only minimised",
       true,
       {{1s, Event::seen}},
       {{10min, false}, {2h, false}}},
      {"while the process runs, a page never seen yet is still loading", true, {}, {{10min, false}}},
      {"the process handed the window to a browser already running: the page decides",
       true,
       {{500ms, Event::processEnded}, {3s, Event::seen}},
       {{3s, false}, {2min, false}, {183s - 1ms, false}, {183s, true}}},
      {"a handed-over page that keeps its heartbeat (a minute apart when minimised) stays",
       true,
       {{500ms, Event::processEnded},
        {3s, Event::seen},
        {63s, Event::seen},
        {123s, Event::seen},
        {183s, Event::seen},
        {243s, Event::seen}},
       {{300s, false}, {423s - 1ms, false}, {423s, true}}},
      {"a handed-over page that said it is going and stayed away",
       true,
       {{500ms, Event::processEnded}, {3s, Event::seen}, {40s, Event::going}},
       {{44s, false}, {45s, true}}},
      {"a reload says it is going and comes back",
       true,
       {{500ms, Event::processEnded}, {3s, Event::seen}, {40s, Event::going}, {41s, Event::seen}},
       {{50s, false}, {200s, false}, {221s, true}}},
      {"a page that says it is going ends the updater even while a browser process runs on",
       true,
       {{1s, Event::seen}, {20s, Event::going}},
       {{24s, false}, {25s, true}}},
      {"the window closed before its page loaded, or a handed-over page that never came",
       true,
       {{500ms, Event::processEnded}},
       {{20500ms - 1ms, false}, {20500ms, true}}},
      {"a process that ran long without showing the page",
       true,
       {{110s, Event::processEnded}},
       {{119s, false}, {120s, true}}},
      {"the default browser: no process, the page's heartbeat decides",
       false,
       {{2s, Event::seen}, {22s, Event::seen}},
       {{100s, false}, {202s - 1ms, false}, {202s, true}}},
      {"the default browser: a page that never came", false, {}, {{2min - 1ms, false}, {2min, true}}},
      {"the default browser: the page went",
       false,
       {{2s, Event::seen}, {9s, Event::going}},
       {{13s, false}, {14s, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A default time point serves as the start, since only the offsets from it matter.
    const PageLife::Clock::time_point start{};
    PageLife life(start, c.watchingProcess);
    std::size_t next = 0;
    for (const auto& check : c.checks) {
      // Steps at exactly the check's time are applied before the check, which the process ending
      // at 30 s and checked at 30 s relies on.
      for (; next < c.steps.size() && c.steps[next].at <= check.at; ++next) {
        const auto at = start + c.steps[next].at;
        switch (c.steps[next].event) {
          case Event::seen: life.Seen(at); break;
          case Event::going: life.Going(at); break;
          case Event::processEnded: life.ProcessEnded(at); break;
        }
      }
      EXPECT_EQ(life.WindowGone(start + check.at), check.gone) << "at " << check.at.count() << " ms";
    }
  }
}

}  // namespace
}  // namespace qm::shell
