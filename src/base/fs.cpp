// The parts of the file layer that are the same on every system.
#include "base/fs.h"

#include <array>
#include <cstdint>

namespace qm {

Result<std::string> ReadToEndLimited(NativeFile f, std::string_view what, std::size_t limit) {
  std::string data;
  std::array<std::uint8_t, 65536> buf;
  while (data.size() <= limit) {
    auto n = QM_TRY(ReadSome(f, buf, what));
    if (n == 0) break;
    data.append(reinterpret_cast<const char*>(buf.data()), n);
  }
  return data;
}

Result<std::string> ReadFileLimited(const std::string& path, std::size_t limit) {
  auto file = QM_TRY(OpenRegularFile(path));
  return ReadToEndLimited(file.get(), path, limit);
}

}  // namespace qm
