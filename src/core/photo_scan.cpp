#include "base/ascii.h"
#include "core/photo_scan.h"

#include <algorithm>

namespace qm::photo_scan {

bool photoExtension(std::string_view path) {
  const std::size_t cut = path.find_last_of("./\\");
  if (cut == std::string_view::npos || path[cut] != '.') return false;
  // ASCII lower-casing suffices: no other character lower-cases onto the
  // letters of "jpg" or "jpeg".
  const std::string ext = AsciiLowered(path.substr(cut));
  return ext == ".jpg" || ext == ".jpeg";
}

void sortNewestFirst(std::vector<Photo>& photos, const std::vector<std::int64_t>& mtimes) {
  // order[k] is the index of the record that belongs at position k.
  std::vector<std::size_t> order(photos.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (mtimes[a] != mtimes[b]) return mtimes[a] > mtimes[b];
    return photos[a].Path > photos[b].Path;
  });
  // Apply the permutation cycle by cycle; a finished position points at itself.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Photo held = std::move(photos[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      photos[at] = std::move(photos[from]);
      order[at] = at;
      at = from;
    }
    photos[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace qm::photo_scan
