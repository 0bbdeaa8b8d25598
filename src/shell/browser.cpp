/*
 * Builds the page's loopback address and the browser's argument list from plain strings and the
 * window look.
 */
#include "shell/browser.h"

namespace qm::shell {

std::string PageAddress(int port, std::string_view code) {
  return "http://127.0.0.1:" + std::to_string(port) + "/#code=" + std::string(code);
}

std::vector<std::string> BrowserArguments(std::string_view address, std::string_view profile_dir,
                                          const WindowLook& look) {
  std::vector<std::string> args = {"--app=" + std::string(address), "--user-data-dir=" + std::string(profile_dir)};
  // A place sets both position and size; without one only the default size is passed, with no
  // position.
  if (const auto& place = look.place) {
    args.push_back("--window-position=" + std::to_string(place->left) + "," + std::to_string(place->top));
    args.push_back("--window-size=" + std::to_string(place->width) + "," + std::to_string(place->height));
  } else {
    args.push_back("--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight));
  }
  if (!look.language.empty()) args.push_back("--lang=" + look.language);
  args.push_back("--no-first-run");
  args.push_back("--no-default-browser-check");
  return args;
}

}  // namespace qm::shell
