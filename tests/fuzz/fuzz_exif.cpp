// libFuzzer target: ParseEXIF over arbitrary bytes. Besides crashes and
// leaks it checks what a successful parse promises: three non-empty values
// of printable ASCII and a 64-digit digest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/photo.h"

namespace {

bool printable(const std::string& s) {
  if (s.empty() || s.size() > 256) return false;
  for (char c : s) {
    if (c < 32 || c > 126) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qm::MemoryReader reader(std::span<const std::uint8_t>(data, size));
  auto photo = qm::ParseEXIF(reader);
  if (photo) {
    if (!printable(photo->Make) || !printable(photo->Model) || !printable(photo->Software) ||
        photo->SHA256.size() != 64) {
      std::abort();
    }
  } else if (photo.error().code() != "photo") {
    std::abort();
  }
  return 0;
}
