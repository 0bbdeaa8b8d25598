#include "base/atomic_replace.h"

#include <optional>
#include <random>

namespace qm {

Result<std::pair<UniqueFile, std::string>> CreateTempFile(std::string_view stem, std::uint64_t range, int attempts) {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  std::optional<Error> taken;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string path(stem);
    path += std::to_string(gen() % range);
    path += ".tmp";
    auto file = CreateNewFile(path, 0600);
    if (file) return std::pair{std::move(*file), std::move(path)};
    if (!file.error().exists()) return fail(file.error());
    taken = file.error();
  }
  if (!taken) return fail(Error::plain("no temporary file name tried"));
  return fail(*taken);
}

}  // namespace qm
