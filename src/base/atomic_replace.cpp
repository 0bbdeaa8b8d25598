#include "base/atomic_replace.h"

#include <optional>
#include <random>

#include "base/scope_exit.h"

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

Status WriteFileAtomically(std::pair<UniqueFile, std::string> temp, const std::string& path, std::string_view bytes) {
  auto& [file, temp_path] = temp;
  ScopeExit remove_temp([&temp_path] {
    ignore(RemovePath(temp_path), "gone once renamed; after a failure, the failure is what the caller hears");
  });
  Status written = SetMode(file.get(), 0600, temp_path);
  if (written) written = WriteAll(file.get(), bytes, temp_path);
  if (written) written = SyncFile(file.get(), temp_path);
  // Closed whatever happened; a failed close can mean lost data.
  Status closed = file.close(temp_path);
  QM_TRY(written);
  QM_TRY(closed);
  // The old content or the new, never a part of it.
  QM_TRY(ReplaceFileAtomically(temp_path, path));
  remove_temp.release();  // it has taken the file's name
  return {};
}

}  // namespace qm
