/*
 * Blobs hold bytes either as a view of static data that owns nothing, or as a vector shared
 * through a shared_ptr so every copy keeps it alive. MemoryTree stores files in a sorted map, so
 * paths() comes out sorted, and reports a missing path with MissingAsset's ENOENT error.
 */
#include "base/asset_tree.h"

#include <cerrno>

namespace qm {

Blob Blob::Static(std::span<const std::uint8_t> bytes) {
  Blob b;
  b.view_ = bytes;
  return b;
}

Blob Blob::Own(std::vector<std::uint8_t> bytes) {
  Blob b;
  b.owner_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  b.view_ = std::span<const std::uint8_t>(*b.owner_);
  return b;
}

Blob Blob::Own(std::string_view text) { return Own(std::vector<std::uint8_t>(text.begin(), text.end())); }

Error MissingAsset(std::string_view path) {
  return Error::system(ENOENT, "open " + std::string(path) + ": file does not exist", Error::SysDomain::posix,
                       Error::SysMeaning::not_found);
}

// Paths whose read fails in the source tree are skipped without an error.
MemoryTree::MemoryTree(const AssetTree& copy_of) {
  for (const auto& p : copy_of.paths()) {
    if (auto b = copy_of.read(p)) files_[p] = *b;
  }
}

Result<Blob> MemoryTree::read(std::string_view path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return fail(MissingAsset(path));
  return it->second;
}

std::vector<std::string> MemoryTree::paths() const {
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (const auto& [p, _] : files_) out.push_back(p);
  return out;
}

}  // namespace qm
