// libFuzzer target: the journal reader over arbitrary text. Besides crashes
// and leaks it checks the round trip: whatever decodes must encode to text
// that decodes to the same session, and that text must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto s = qm::DecodeSession(text);
  if (!s) return 0;
  qm::ignore(s->Validate(), "any answer will do: only a crash or a leak is a finding");
  (void)s->UpdateProgress();
  (void)s->Report();
  const std::string once = qm::EncodeSession(*s);
  auto back = qm::DecodeSession(once);
  if (!back) std::abort();
  if (!(*back == *s) || qm::EncodeSession(*back) != once) std::abort();
  return 0;
}
