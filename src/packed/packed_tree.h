// The two file trees packed into the executable at build time: the asset
// tree ("firmware/", "locales/", "help/") and the front-end tree
// ("index.html", "app.js", "style.css"). Both are read-only.
#pragma once

#include <cstddef>

#include "base/asset_tree.h"

namespace qm::packed {

struct PackedEntry {
  const char* path;
  const unsigned char* begin;
  const unsigned char* end;
};

const AssetTree& Assets();
const AssetTree& Frontend();

}  // namespace qm::packed
