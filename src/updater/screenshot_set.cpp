#include "updater/screenshot_set.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/path.h"
#include "i18n/catalog.h"

namespace qm::updater {

void RunScreenshotSet(wizard::Service& service, const ScreenshotWindow& window, const std::string& folder) {
  using namespace std::chrono_literals;
  std::this_thread::sleep_for(2s);
  // A loaded machine may need longer than that to start the page: wait until
  // it answers, so that no capture shows an empty window.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (window.awaitPage && window.isOpen() && std::chrono::steady_clock::now() < give_up && !window.awaitPage()) {
    std::this_thread::sleep_for(200ms);
  }
  for (const std::string_view language : i18n::kLanguages) {
    wizard::Request locale;
    locale.Action = "locale";
    locale.Value = std::string(language);
    (void)service.Act(locale);
    for (const auto& screen : wizard::Service::PreviewNames()) {
      if (!window.isOpen()) break;  // closed by the user: nothing left to capture
      wizard::Request preview;
      preview.Action = "preview";
      preview.Value = screen;
      (void)service.Act(preview);
      // Waits until the page has fetched and drawn the view, then gives the
      // drawing time to reach the screen.
      if (window.refresh) ignore(window.refresh(), "a page that did not redraw is captured as it is, and looked at");
      std::this_thread::sleep_for(500ms);
      const std::string path = JoinPath(folder, std::string(language) + "-" + screen + ".png");
      if (auto st = window.capture(path); !st) {
        std::fprintf(stderr, "%s\n", st.error().text().c_str());
        std::fflush(stderr);
      }
    }
  }
  window.quit();
}

}  // namespace qm::updater
