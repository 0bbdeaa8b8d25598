// On Linux the window is WebKitGTK, which the executable links: the runtime
// is always there, so `Ensure` passes at its first step and shows nothing.
#include "platform/message_box.h"
#include "webviewcheck/webviewcheck.h"

namespace qm::webviewcheck {

bool installed() { return true; }

int messageBox(std::string_view text, unsigned flags) { return platform::MessageBox(text, kCaption, flags); }

System realSystem() {
  return System{
      .installed = [] { return installed(); },
      // Never asked while the runtime is present; English US if it were.
      .uiLanguage = [] { return 0x0409u; },
      .messageBox = messageBox,
      // No shell launch here: a failure, which gives the address instead.
      .shellOpen = [](std::string_view) { return std::intptr_t{0}; },
  };
}

}  // namespace qm::webviewcheck
