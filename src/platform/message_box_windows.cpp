#include "base/win32.h"
// The system's header names MessageBoxA or MessageBoxW "MessageBox".
#undef MessageBox

#include "platform/message_box.h"

namespace qm::platform {

int MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  // Texts are the program's own UTF-8; an invalid byte shows as U+FFFD.
  const std::wstring body = win::WidenLossy(text);
  const std::wstring title = win::WidenLossy(caption);
  return ::MessageBoxW(nullptr, body.c_str(), title.c_str(), flags);
}

}  // namespace qm::platform
