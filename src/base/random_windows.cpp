// Random bytes from the system's preferred generator (CNG).
#include <windows.h>

#include <bcrypt.h>

#include <cstdint>
#include <vector>

#include "base/random.h"

namespace qm {

Result<std::vector<std::uint8_t>> RandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG asks for the system's preferred
  // generator, so no provider is opened or closed here.
  const NTSTATUS status =
      ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // The failing NTSTATUS goes into the error text as a number.
  if (!BCRYPT_SUCCESS(status)) {
    return fail(Error::plain("random bytes: BCryptGenRandom failed (status " +
                             std::to_string(static_cast<long>(status)) + ")"));
  }
  return bytes;
}

}  // namespace qm
