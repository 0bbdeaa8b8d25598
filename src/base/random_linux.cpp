// Random bytes from the kernel's generator, which blocks only until it has
// been seeded once after boot.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/random.h"

namespace qm {

Result<std::vector<std::uint8_t>> RandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::plain("random bytes: getrandom failed (errno " + std::to_string(errno) + ")"));
    }
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace qm
