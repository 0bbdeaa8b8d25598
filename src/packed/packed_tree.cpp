/*
 * Serves files built into the executable as two read-only trees, each a PackedTree over an
 * externally defined table of path and byte-range entries. Lookup depends on that table being
 * sorted by path; each tree is built once, on its first use.
 */
#include "packed/packed_tree.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace qm::packed {

extern const PackedEntry assets[];
extern const std::size_t assets_count;
extern const PackedEntry frontend[];
extern const std::size_t frontend_count;

namespace {

// Entries are sorted by path by the generator, so lookup is a binary search.
class PackedTree final : public AssetTree {
 public:
  explicit PackedTree(std::span<const PackedEntry> entries) : entries_(entries) {}

  Result<Blob> read(std::string_view path) const override {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                               [](const PackedEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
    // lower_bound stops at the first path not less than the one asked for, which may be a later
    // path, so equality is checked before answering; an absent path yields MissingAsset.
    if (it == entries_.end() || std::string_view(it->path) != path) return fail(MissingAsset(path));
    return Blob::Static({it->begin, static_cast<std::size_t>(it->end - it->begin)});
  }

  std::vector<std::string> paths() const override {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.emplace_back(e.path);
    return out;
  }

 private:
  std::span<const PackedEntry> entries_;
};

}  // namespace

const AssetTree& Assets() {
  static const PackedTree tree({assets, assets_count});
  return tree;
}

const AssetTree& Frontend() {
  static const PackedTree tree({frontend, frontend_count});
  return tree;
}

}  // namespace qm::packed
